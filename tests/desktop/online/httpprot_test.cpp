// The download client against a raw server on 127.0.0.1 that records what it receives and
// answers what each test scripts, and its receive path fed directly with bytes split anywhere.
#include "online/httpprot.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <random>

#include "tests/desktop/online/runget.h"
#include "tests/support/fulldisk.h"
#include "tests/support/localhttpserver.h"

namespace {

const QByteArray acceptlist = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

QByteArray getupdaterequest(const QByteArray& path) {
  return "GET " + path + " HTTP/1.0\r\nAccept: " + acceptlist +
         "\r\nUser-Agent: Mozilla/3.0 (compatible)\r\nHost: 127.0.0.1\r\n\r\n";
}

class HttpCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    body.open(QIODevice::ReadWrite);
    client.setBodyStream(&body);
  }

  // The first request is answered with first, every later one with later; each answer closes its
  // connection.
  void answerfirstthen(const QByteArray& first, const QByteArray& later) {
    server.setresponder(
        [first, later](QTcpSocket* socket, const LocalHttpServer::Request&, int index) {
          LocalHttpServer::send(socket, index == 0 ? first : later, true);
        });
  }

  LocalHttpServer server;
  THttpCli client;
  QBuffer body;
};

// --- The request on the wire ---------------------------------------------------------------

TEST_F(HttpCliTest, SendsExactlyTheFourLinesOfTheDefaultSettings) {
  server.answer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  client.setRequestUrl(server.url("/dir/file.exe"));
  const GetOutcome out = runget(client);
  ASSERT_FALSE(out.raised) << out.message.toStdString();
  EXPECT_EQ(server.received(), getupdaterequest("/dir/file.exe"));
  EXPECT_EQ(body.data(), "hello");
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(client.ResponseText(), "OK");
  EXPECT_EQ(client.State(), THttpCli::httpReady);
}

TEST_F(HttpCliTest, SendsEveryOptionalLineInItsPlace) {
  server.answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  client.setRequestVer("1.1");
  client.setSender("me@example.org");
  client.setReference("http://ref.example/");
  client.setConnection("close");
  client.setAcceptLanguage("en");
  client.setNoCache(true);
  // 08:49:37 in a zone two hours ahead is 06:49:37 GMT.
  client.setModifiedSince(QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::OffsetFromUTC, 7200));
  client.setCookie("a=b\r\nInjected: yes");
  client.setContentRangeBegin("100");
  client.setRequestUrl(
      QStringLiteral("http://Aladdin:open sesame@127.0.0.1:%1/p?q=1#part").arg(server.port()));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(server.received(),
            "GET /p?q=1 HTTP/1.1\r\n"
            "From: me@example.org\r\n"
            "Accept: " +
                acceptlist +
                "\r\n"
                "Referer: http://ref.example/\r\n"
                "Connection: close\r\n"
                "Accept-Language: en\r\n"
                "User-Agent: Mozilla/3.0 (compatible)\r\n"
                "Host: 127.0.0.1\r\n"
                "Pragma: no-cache\r\n"
                "If-Modified-Since: Sun, 06 Nov 1994 06:49:37 GMT\r\n"
                "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                "Cookie: a=bInjected: yes\r\n"
                "Range: bytes=100-\r\n"
                "\r\n");
  EXPECT_EQ(client.Username(), "Aladdin");
  EXPECT_EQ(client.Password(), "open sesame");
  // The range goes out once.
  EXPECT_TRUE(client.ContentRangeBegin().isEmpty());
  EXPECT_TRUE(client.ContentRangeEnd().isEmpty());
}

TEST(HttpCliSettings, AcceptsOnlyTheTwoProtocolVersions) {
  THttpCli client;
  EXPECT_EQ(client.RequestVer(), "1.0");
  for (const char* bad : {"2.0", "1.2", "", "1.0 "}) {
    try {
      client.setRequestVer(QString::fromLatin1(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const EHttpException& e) {
      EXPECT_EQ(e.code(), 5);
      EXPECT_EQ(e.message(), "Insupported HTTP version");
    }
  }
  EXPECT_EQ(client.RequestVer(), "1.0");
  client.setRequestVer("1.1");
  EXPECT_EQ(client.RequestVer(), "1.1");
}

// --- Reading the answer --------------------------------------------------------------------

TEST_F(HttpCliTest, ErrorStatusRaisesWithReasonAndCode) {
  server.answer("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!");
  client.setRequestUrl(server.url("/missing"));
  const GetOutcome out = runget(client);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.code, 404);
  EXPECT_EQ(out.message, "Not Found");
  EXPECT_EQ(client.ResponseCode(), 404);
}

TEST_F(HttpCliTest, ErrorStatusEndsWithoutWaitingForItsBody) {
  // The server announces a long body and never sends it; the client must not wait for it.
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request&, int) {
    LocalHttpServer::send(
        socket, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100000\r\n\r\noops", false);
  });
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.timedout);
  EXPECT_EQ(out.code, 500);
  EXPECT_EQ(out.message, "Internal Server Error");
}

TEST_F(HttpCliTest, WithoutLengthReadsUntilTheServerCloses) {
  QByteArray document(300000, '\0');
  for (int i = 0; i < document.size(); ++i) document[i] = char(i * 7);
  server.answer("HTTP/1.0 200 OK\r\nContent-Type: Application/Octet-Stream\r\n\r\n" + document);
  client.setRequestUrl(server.url("/big"));
  const GetOutcome out = runget(client);
  ASSERT_FALSE(out.raised);
  EXPECT_EQ(body.data(), document);
  EXPECT_EQ(client.ContentLength(), -1);
  EXPECT_EQ(client.ContentType(), "application/octet-stream");
}

TEST_F(HttpCliTest, ReadsHeadersEndedByBareLineFeeds) {
  server.answer("HTTP/1.0 200 OK\nContent-Length: 3\nX-Other: 1\n\nabcdef");
  client.setRequestUrl(server.url("/"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(body.data(), "abc");
  EXPECT_EQ(client.RcvdHeader(),
            QStringList({"HTTP/1.0 200 OK", "Content-Length: 3", "X-Other: 1", ""}));
}

TEST_F(HttpCliTest, CloseAfterPartOfTheHeaderReturnsAnEmptyBody) {
  server.answer("HTTP/1.0 200 OK\r\nServer: raw\r\n");
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.raised);
  EXPECT_FALSE(out.timedout);
  EXPECT_TRUE(body.data().isEmpty());
  EXPECT_EQ(client.ResponseCode(), 200);
}

TEST_F(HttpCliTest, CloseBeforeAnyStatusLineLeavesStatusZero) {
  server.answer("");
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.raised);
  EXPECT_EQ(client.ResponseCode(), 0);
  EXPECT_TRUE(body.data().isEmpty());
}

TEST_F(HttpCliTest, TruncatedBodyReturnsWhatCame) {
  server.answer("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(40, 'x'));
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.raised);
  EXPECT_EQ(body.data(), QByteArray(40, 'x'));
  EXPECT_EQ(client.RcvdCount(), 40);
  EXPECT_EQ(client.ContentLength(), 100);
}

TEST_F(HttpCliTest, HeaderLineLongerThanTheBufferAborts) {
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request&, int) {
    // The connection stays open: only the client's own limit can end this request.
    LocalHttpServer::send(
        socket, "HTTP/1.0 200 OK\r\nX-Long: " + QByteArray(9000, 'a') + "\r\n\r\n", false);
  });
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.timedout);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.code, 4);
  EXPECT_EQ(out.message, "HTTP line too long");
  EXPECT_TRUE(body.data().isEmpty());
}

TEST_F(HttpCliTest, HeaderLineThatJustFitsIsRead) {
  // 8190 characters, CR and LF: exactly the buffer.
  const QByteArray line = "X-Fill: " + QByteArray(8190 - 8, 'f');
  server.answer("HTTP/1.0 200 OK\r\n" + line + "\r\nContent-Length: 2\r\n\r\nok");
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  ASSERT_FALSE(out.raised) << out.message.toStdString();
  EXPECT_EQ(body.data(), "ok");
  EXPECT_TRUE(client.RcvdHeader().contains(QString::fromLatin1(line)));
}

TEST_F(HttpCliTest, SkipsInterimAnswersOfHttp11) {
  server.answer(
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  client.setRequestUrl(server.url("/"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(body.data(), "ok");
  EXPECT_EQ(client.RcvdHeader(), QStringList({"HTTP/1.1 200 OK", "Content-Length: 2", ""}));
}

TEST_F(HttpCliTest, AnswerWithoutHeaderIsAllBody) {
  const QByteArray page = "<HTML><BODY>\r\nhello\n</BODY></HTML>";
  server.answer(page);
  client.setRequestUrl(server.url("/"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(body.data(), page);
  EXPECT_EQ(client.ContentType(), "text/html");
  EXPECT_EQ(client.ResponseCode(), 0);
}

TEST_F(HttpCliTest, UnreadableAnswersRaiseInsteadOfPassingForSuccess) {
  for (const QByteArray& answer :
       {QByteArray("HTTP/1.0 200 OK\r\nContent-Length: lots\r\n\r\nbody"),
        QByteArray("HTTP/1.0 2x0 OK\r\n\r\nbody")}) {
    LocalHttpServer raw;
    ASSERT_TRUE(raw.start());
    raw.setresponder([answer](QTcpSocket* socket, const LocalHttpServer::Request&, int) {
      LocalHttpServer::send(socket, answer, false);
    });
    client.setRequestUrl(raw.url("/"));
    const GetOutcome out = runget(client);
    EXPECT_FALSE(out.timedout) << answer.constData();
    EXPECT_TRUE(out.raised) << answer.constData();
    EXPECT_EQ(out.code, 3) << answer.constData();
  }
}

TEST_F(HttpCliTest, CodedBodyRaisesInsteadOfBeingWrittenAsTheDocument) {
  client.setRequestVer("1.1");
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request&, int) {
    LocalHttpServer::send(
        socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        false);
  });
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.timedout);
  EXPECT_EQ(out.code, 3);
  EXPECT_EQ(out.message, "Unsupported transfer encoding: chunked");
  EXPECT_TRUE(body.data().isEmpty());
}

TEST_F(HttpCliTest, FullBodyStreamRaisesAndKeepsWhatFitted) {
  FullDisk disk(1000);
  client.setBodyStream(&disk);
  server.answer("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(500000, 'z'));
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.code, 3);
  EXPECT_TRUE(out.message.contains("No space left on device"));
  EXPECT_LE(disk.written.size(), 1000);
  EXPECT_EQ(disk.written, QByteArray(disk.written.size(), 'z'));
}

// --- Relocations -----------------------------------------------------------------------------

TEST_F(HttpCliTest, PathLocationRequestsTheSameHostAndSkipsTheRelocationBody) {
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request& request, int) {
    if (request.bytes.startsWith("GET /dir/file.exe ")) {
      LocalHttpServer::send(socket,
                            "HTTP/1.0 302 Found\r\nLocation: /other/file.exe\r\n"
                            "Content-Length: 11\r\n\r\nmoved there",
                            true);
    } else {
      LocalHttpServer::send(socket, "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\ncontent", true);
    }
  });
  client.setRequestUrl(server.url("/dir/file.exe"));
  QStringList locations;
  QObject::connect(&client, &THttpCli::LocationChange,
                   [&](const QString& address) { locations << address; });
  const GetOutcome out = runget(client);
  ASSERT_FALSE(out.raised) << out.message.toStdString();
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_EQ(server.requests()[1].bytes, getupdaterequest("/other/file.exe"));
  EXPECT_EQ(body.data(), "content");
  EXPECT_EQ(client.Location(), server.url("/other/file.exe"));
  EXPECT_EQ(locations, QStringList{server.url("/other/file.exe")});
  EXPECT_EQ(client.RelocationCount(), 1);
}

TEST_F(HttpCliTest, AbsoluteLocationConnectsToTheOtherServer) {
  LocalHttpServer other;
  ASSERT_TRUE(other.start());
  other.answer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nthere");
  server.answer("HTTP/1.0 301 Moved\r\nLocation: " + other.url("/new/place.exe#top").toLatin1() +
                "\r\n\r\nold body");
  client.setRequestUrl(server.url("/old.exe"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(server.requests().size(), 1);
  ASSERT_EQ(other.requests().size(), 1);
  EXPECT_EQ(other.requests()[0].bytes, getupdaterequest("/new/place.exe"));
  EXPECT_EQ(body.data(), "there");
}

TEST_F(HttpCliTest, RelativeLocationGoesBesideTheCurrentDocument) {
  answerfirstthen("HTTP/1.0 302 Found\r\nLocation: next.exe#part\r\n\r\n",
                  "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n!");
  client.setRequestUrl(server.url("/dir/sub/file.exe?from=/a/b"));
  ASSERT_FALSE(runget(client).raised);
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_TRUE(server.requests()[1].bytes.startsWith("GET /dir/sub/next.exe HTTP/1.0\r\n"));
}

TEST_F(HttpCliTest, LocationCannotSmuggleLinesIntoTheNextRequest) {
  answerfirstthen("HTTP/1.0 302 Found\r\nLocation: /a b\rX-Evil: 1\r\n\r\n",
                  "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  client.setRequestUrl(server.url("/"));
  ASSERT_FALSE(runget(client).raised);
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_TRUE(server.requests()[1].bytes.startsWith("GET /a%20b%0DX-Evil:%201 HTTP/1.0\r\n"));
}

TEST_F(HttpCliTest, Http11RelocationReusesTheConnectionAfterItsBody) {
  client.setRequestVer("1.1");
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request& request, int) {
    if (request.bytes.startsWith("GET /first ")) {
      LocalHttpServer::send(
          socket,
          "HTTP/1.1 302 Found\r\nLocation: /second\r\nContent-Length: 9\r\n\r\n"
          "HTTP/1.1 ",  // a body that looks like an answer must not be read as one
          false);
    } else {
      LocalHttpServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false);
    }
  });
  client.setRequestUrl(server.url("/first"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(server.connections(), 1);
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_TRUE(server.requests()[1].bytes.startsWith("GET /second HTTP/1.1\r\n"));
  EXPECT_EQ(body.data(), "abc");
}

TEST_F(HttpCliTest, Http11AnswerToAn10RequestDoesNotKeepTheConnection) {
  // A 1.0 request tells the server to close after its answer, so the client connects anew.
  answerfirstthen("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  client.setRequestUrl(server.url("/a"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(body.data(), "ok");
}

TEST_F(HttpCliTest, RelocationLoopStopsAtTheBound) {
  server.answer("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n");
  client.setRequestUrl(server.url("/loop"));
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.timedout);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.message, "Too many relocations");
  EXPECT_EQ(server.requests().size(), 1 + THttpCli::MaxRelocations);
  EXPECT_EQ(client.State(), THttpCli::httpReady);
}

TEST_F(HttpCliTest, RelocationToAnotherSchemeFailsPlainly) {
  server.answer("HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1/secure.exe\r\n\r\n");
  client.setRequestUrl(server.url("/"));
  const GetOutcome out = runget(client);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.code, 404);
  EXPECT_EQ(out.message, "can't connect: unsupported scheme https");
  EXPECT_EQ(server.requests().size(), 1);
}

// --- Connections -----------------------------------------------------------------------------

TEST_F(HttpCliTest, KeepsAnHttp11ConnectionForTheNextRequest) {
  client.setRequestVer("1.1");
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request&, int index) {
    LocalHttpServer::send(
        socket, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + QByteArray::number(index), false);
  });
  client.setRequestUrl(server.url("/one"));
  ASSERT_FALSE(runget(client).raised);
  client.setRequestUrl(server.url("/two"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(body.data(), "01");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(HttpCliTest, ServerThatDropsAKeptConnectionGetsTheRequestAgain) {
  client.setRequestVer("1.1");
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request& request, int) {
    if (request.connection == 0 && request.bytes.startsWith("GET /two ")) {
      socket->disconnectFromHost();  // idle timeout on the server's side, just as we asked
    } else {
      LocalHttpServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false);
    }
  });
  client.setRequestUrl(server.url("/one"));
  ASSERT_FALSE(runget(client).raised);
  client.setRequestUrl(server.url("/two"));
  const GetOutcome out = runget(client);
  ASSERT_FALSE(out.raised) << out.message.toStdString();
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(body.data(), "xx");
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(HttpCliTest, Http10AnswerClosesTheConnection) {
  client.setRequestVer("1.1");
  server.setresponder([](QTcpSocket* socket, const LocalHttpServer::Request&, int) {
    LocalHttpServer::send(socket, "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false);
  });
  client.setRequestUrl(server.url("/one"));
  ASSERT_FALSE(runget(client).raised);
  client.setRequestUrl(server.url("/two"));
  ASSERT_FALSE(runget(client).raised);
  EXPECT_EQ(server.connections(), 2);
}

// --- Failures ------------------------------------------------------------------------------

TEST_F(HttpCliTest, UnresolvableHostRaises404) {
  client.setRequestUrl("http://nowhere.pipshift.invalid/file.exe");
  const GetOutcome out = runget(client);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.code, 404);
  EXPECT_EQ(out.message, "can't resolve hostname to IP address");
  EXPECT_EQ(client.ResponseCode(), 404);
}

TEST_F(HttpCliTest, RefusedConnectionRaises404WithTheSocketError) {
  client.setRequestUrl(QStringLiteral("http://127.0.0.1:%1/").arg(LocalHttpServer::closedport()));
  const GetOutcome out = runget(client);
  EXPECT_TRUE(out.raised);
  EXPECT_EQ(out.code, 404);
  EXPECT_TRUE(out.message.contains("Connection refused (Error #111)")) << out.message.toStdString();
  EXPECT_EQ(client.ResponseText(), out.message);
}

TEST_F(HttpCliTest, BadPortRaisesCantConnect) {
  client.setRequestUrl("http://127.0.0.1:99999/");
  const GetOutcome out = runget(client);
  EXPECT_EQ(out.code, 404);
  EXPECT_TRUE(out.message.startsWith("can't connect: ")) << out.message.toStdString();
}

TEST_F(HttpCliTest, SecondGetWhileOneRunsRaisesBusy) {
  QTcpSocket* held = nullptr;
  server.setresponder(
      [&held](QTcpSocket* socket, const LocalHttpServer::Request&, int) { held = socket; });
  client.setRequestUrl(server.url("/slow"));
  std::optional<EHttpException> second;
  QTimer::singleShot(0, [&] {
    waitfor([&] { return held != nullptr; });
    try {
      client.Get();
    } catch (const EHttpException& e) {
      second = e;
    }
    LocalHttpServer::send(held, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone", true);
  });
  const GetOutcome out = runget(client);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->code(), 1);
  EXPECT_EQ(second->message(), "HTTP component is busy");
  EXPECT_FALSE(out.raised) << out.message.toStdString();
  EXPECT_EQ(body.data(), "done");
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpCliTest, ANestedWaitAfterAnEarlierRequestStillConnects) {
  // The address is known from the first request; the second is made from a handler of a posted
  // event and waits in a loop nested inside it, where posted answers would never arrive.
  client.setRequestUrl("http://127.0.0.1:99999/");
  runget(client);
  QTcpSocket* held = nullptr;
  server.setresponder(
      [&held](QTcpSocket* socket, const LocalHttpServer::Request&, int) { held = socket; });
  client.setRequestUrl(server.url("/slow"));
  bool reached = false;
  QTimer::singleShot(0, [&] {
    reached = waitfor([&] { return held != nullptr; });
    if (held) LocalHttpServer::send(held, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone", true);
  });
  const GetOutcome out = runget(client);
  EXPECT_TRUE(reached);
  EXPECT_FALSE(out.raised) << out.message.toStdString();
  EXPECT_EQ(body.data(), "done");
}

TEST_F(HttpCliTest, AbortEndsTheWaitWithTheAbortText) {
  server.setresponder([](QTcpSocket*, const LocalHttpServer::Request&, int) {});
  client.setRequestUrl(server.url("/never"));
  QTimer::singleShot(0, [&] {
    waitfor([&] { return !server.requests().isEmpty(); });
    client.Abort();
  });
  const GetOutcome out = runget(client);
  EXPECT_FALSE(out.timedout);
  EXPECT_EQ(out.code, 404);
  EXPECT_EQ(out.message, "Connection aborted on request");
  // The client is ready for the next request.
  server.answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
  client.setRequestUrl(server.url("/again"));
  EXPECT_FALSE(runget(client).raised);
  EXPECT_EQ(body.data(), "ok");
}

TEST(HttpCliQuit, ApplicationQuitAbortsTheDownload) {
  // Quitting ends every event loop of the process for good, so it runs in a process of its own.
  LocalHttpServer server;
  ASSERT_TRUE(server.start());
  server.setresponder([](QTcpSocket*, const LocalHttpServer::Request&, int) {});
  QProcess helper;
  helper.start(QStringLiteral(UPDATEHELPER), {"quit", server.url("/never")});
  ASSERT_TRUE(waitfor([&] { return helper.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(helper.exitCode(), 0);
  EXPECT_EQ(helper.readAllStandardOutput().trimmed(), "404 Connection aborted on request");
  EXPECT_EQ(server.requests().size(), 1);
}

// --- The receive path on its own -------------------------------------------------------------

class FedClient : public THttpCli {
 public:
  using THttpCli::ConnectionClosed;
  using THttpCli::ExpectResponse;
  void feed(const QByteArray& bytes) { ProcessReceived(bytes.constData(), bytes.size()); }
};

struct Result {
  int code;
  QString text;
  QByteArray body;
  QStringList header;
  qint64 length;
  bool ready;
  bool operator==(const Result&) const = default;
};

Result receive(const QList<QByteArray>& pieces, bool close) {
  FedClient client;
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  client.setBodyStream(&sink);
  client.ExpectResponse();
  for (const QByteArray& piece : pieces) client.feed(piece);
  if (close) client.ConnectionClosed();
  const bool ready = client.State() == THttpCli::httpReady;
  return {client.ResponseCode(), client.ResponseText(),  sink.data(),
          client.RcvdHeader(),   client.ContentLength(), ready};
}

TEST(HttpCliReceive, AnswerSplitAnywhereReadsTheSame) {
  const QByteArray answer =
      "HTTP/1.1 200 Fine\r\nContent-Type: Text/Plain\nContent-Length: 26\r\n"
      "X-Empty:\r\n\r\nabcdefghijklmnopqrstuvwxyz-trailing-garbage";
  const Result whole = receive({answer}, false);
  ASSERT_EQ(whole.body, "abcdefghijklmnopqrstuvwxyz");
  ASSERT_EQ(whole.code, 200);
  ASSERT_EQ(whole.text, "Fine");
  ASSERT_EQ(whole.length, 26);
  ASSERT_TRUE(whole.ready);  // complete by its length, no close needed
  for (qsizetype cut = 0; cut <= answer.size(); ++cut) {
    EXPECT_EQ(receive({answer.left(cut), answer.mid(cut)}, false), whole) << "cut at " << cut;
  }
  QList<QByteArray> bytes;
  for (char c : answer) bytes << QByteArray(1, c);
  EXPECT_EQ(receive(bytes, false), whole);
}

TEST(HttpCliReceive, BodyWithoutLengthEndsOnlyAtTheClose) {
  const QByteArray answer = "HTTP/1.0 200 OK\r\n\r\nsome\r\nbytes";
  for (qsizetype cut = 0; cut <= answer.size(); ++cut) {
    const Result open = receive({answer.left(cut), answer.mid(cut)}, false);
    EXPECT_FALSE(open.ready);
    const Result closed = receive({answer.left(cut), answer.mid(cut)}, true);
    EXPECT_TRUE(closed.ready);
    EXPECT_EQ(closed.body, "some\r\nbytes");
  }
}

TEST(HttpCliReceive, StatusLineIsReadByPosition) {
  const Result r = receive({"HTTP/1.1 418 I'm a teapot\r\nContent-Length: 0\r\n\r\n"}, false);
  EXPECT_EQ(r.code, 418);
  EXPECT_EQ(r.text, "I'm a teapot");
  EXPECT_TRUE(r.ready);
  // A first line of another protocol is an ordinary header line; the status stays unknown.
  const Result other = receive({"HTTP/2.0 200 OK\r\n\r\nbody"}, true);
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(other.body, "body");
}

TEST(HttpCliReceive, HostileBytesEndCleanly) {
  // Pieces of plausible answers glued at random: whatever the server sends, the request ends,
  // nothing is written that did not come, and the client is ready again.
  // clang-format off
  const QList<QByteArray> words = {
      "HTTP/1.1 ", "HTTP/1.0 ", "200", "100", "302", "404", " OK", "\r\n", "\n", "\r",
      "Content-Length: ", "-1", "99999999999999999999", "12", "0", "Location: ", "/x", "<HTML>",
      ":", " ", "Transfer-Encoding: chunked", "Connection: close", QByteArray(1, '\0'), "#"};
  // clang-format on
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    QByteArray answer;
    const int count = int(random() % 24);
    for (int i = 0; i < count; ++i) answer += words[random() % words.size()];
    if (random() % 4 == 0) answer += QByteArray(int(random() % 9000), 'a');
    FedClient client;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    client.setBodyStream(&sink);
    client.ExpectResponse();
    for (qsizetype at = 0; at < answer.size();) {
      const qsizetype piece = 1 + qsizetype(random() % 64);
      client.feed(answer.mid(at, piece));
      at += piece;
    }
    if (client.State() != THttpCli::httpReady) client.ConnectionClosed();
    // A relocation leads to the same nameless host, which fails at once without any traffic.
    EXPECT_EQ(client.State(), THttpCli::httpReady) << answer.toStdString();
    client.Abort();
    EXPECT_EQ(client.State(), THttpCli::httpReady);
    EXPECT_LE(sink.data().size(), answer.size());
  }
}

}  // namespace

// --- Bounds against a server that never stops ----------------------------------------------------

namespace {

// The process's resident memory now, in KiB, as the kernel counts it.
qint64 residentkib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

// Takes every byte and keeps none: whatever memory grows is the client's.
class Sink : public QIODevice {
 public:
  Sink() { open(QIODevice::WriteOnly); }
  qint64 count = 0;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override {
    count += size;
    return size;
  }
};

// Serves start and then piece after piece for as long as the client reads, never ending.
class EndlessServer {
 public:
  EndlessServer(LocalHttpServer& server, QByteArray start, QByteArray piece)
      : start_(std::move(start)), piece_(std::move(piece)) {
    server.setresponder([this](QTcpSocket* socket, const LocalHttpServer::Request&, int) {
      socket->write(start_);
      sockets_ << socket;
    });
    QObject::connect(&feed_, &QTimer::timeout, [this] {
      for (const QPointer<QTcpSocket>& socket : sockets_) {
        while (socket && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 256 * 1024) {
          socket->write(piece_);
          sent_ += piece_.size();
        }
      }
    });
    feed_.start(1);
  }
  qint64 sent() const { return sent_; }

 private:
  QByteArray start_;
  QByteArray piece_;
  QList<QPointer<QTcpSocket>> sockets_;
  QTimer feed_;
  qint64 sent_ = 0;
};

}  // namespace

// A header without end, in one line or in many, and a body without end each stop at their bound,
// and the client's memory stays where it was: it keeps no more than the bounds allow.
TEST_F(HttpCliTest, EndlessHeadersAndBodiesStopAtTheirBoundsInFlatMemory) {
  struct Case {
    const char* what;
    QByteArray start;
    QByteArray piece;
    qint64 maxbody;
    int code;
  };
  const QList<Case> cases = {
      {"one endless header line", "HTTP/1.0 200 OK\r\nX-Long: ", QByteArray(4096, 'h'),
       THttpCli::MaxBodyLimit, THttpCli::ErrorLineTooLong},
      {"endless header lines", "HTTP/1.0 200 OK\r\n", "X-Again: " + QByteArray(4000, 'h') + "\r\n",
       THttpCli::MaxBodyLimit, THttpCli::ErrorHeaderTooLong},
      {"an endless body", "HTTP/1.0 200 OK\r\n\r\n", QByteArray(65536, 'b'), 8 * 1024 * 1024,
       THttpCli::ErrorBodyTooLong},
      {"an endless body announced", "HTTP/1.0 200 OK\r\nContent-Length: 999999999999\r\n\r\n",
       QByteArray(65536, 'b'), 8 * 1024 * 1024, THttpCli::ErrorBodyTooLong},
      {"a body longer than the caller takes", "HTTP/1.0 200 OK\r\n\r\n", QByteArray(65536, 'b'),
       100000, THttpCli::ErrorBodyTooLong},
  };
  for (const Case& c : cases) {
    Sink sink;
    client.setBodyStream(&sink);
    client.setMaxBody(c.maxbody);
    EndlessServer endless(server, c.start, c.piece);
    const qint64 before = residentkib();
    client.setRequestUrl(server.url("/pipshift/pshsetup.exe"));
    const GetOutcome out = runget(client, 60000);
    const qint64 after = residentkib();
    std::printf("%s: %lld bytes sent, %lld taken; resident memory %lld KiB before, %lld after\n",
                c.what, static_cast<long long>(endless.sent()), static_cast<long long>(sink.count),
                static_cast<long long>(before), static_cast<long long>(after));
    EXPECT_FALSE(out.timedout) << c.what;
    EXPECT_TRUE(out.raised) << c.what;
    EXPECT_EQ(out.code, c.code) << c.what << ": " << out.message.toStdString();
    EXPECT_LE(sink.count, c.maxbody) << c.what;
    EXPECT_LE(client.RcvdHeader().join(QString()).size(), THttpCli::MaxHeaderSize) << c.what;
    EXPECT_LT(after - before, 16 * 1024) << c.what << ": memory grew";
  }
  // The client stays usable afterwards.
  client.setMaxBody(THttpCli::MaxBodyLimit);
  server.answer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  client.setBodyStream(&body);
  client.setRequestUrl(server.url("/"));
  EXPECT_FALSE(runget(client).raised);
  EXPECT_EQ(body.data(), "hello");
}

TEST(HttpCliSettings, TheBodyBoundNeverExceedsTheClientsOwn) {
  THttpCli client;
  EXPECT_EQ(client.MaxBody(), THttpCli::MaxBodyLimit);
  client.setMaxBody(THttpCli::MaxBodyLimit * 4);
  EXPECT_EQ(client.MaxBody(), THttpCli::MaxBodyLimit);
  client.setMaxBody(-5);
  EXPECT_EQ(client.MaxBody(), 0);
}
