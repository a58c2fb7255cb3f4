// The two score stores through one interface: ranking, groups of posts, and noticing what
// another connection (another server) wrote.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/openstore.h"
#include "server/pgstore.h"
#include "server/scoredb.h"
#include "tests/server/eitherstore.h"
#include "tests/server/pgcluster.h"
#include "tests/support/scratchdir.h"

using namespace pipshiftserver;

namespace {

using servertest::Kind;

class StoreTest : public servertest::EitherStore {};

TEST_P(StoreTest, RanksByScoreThenByArrival) {
  auto store = openstore(address);
  store->add({{"first", "1", 500}, {"low", "1", 3}, {"second", "1", 500}}, false);
  store->add({{"top", "1", 800}, {"zero", "1", 0}, {"Zoë ✓", "12.7.26", 1}}, true);
  auto reopened = openstore(address);
  EXPECT_EQ(reopened->count(), 6u);
  const auto best = reopened->best(4);
  ASSERT_EQ(best.size(), 4u);
  EXPECT_EQ(best[0].name, "top");
  EXPECT_EQ(best[1].name, "first");
  EXPECT_EQ(best[2].name, "second");
  EXPECT_EQ(best[3].name, "low");
  const auto all = reopened->best(10);
  EXPECT_EQ(all[4], (ScoreEntry{"Zoë ✓", "12.7.26", 1}));
  EXPECT_EQ(all.back().name, "zero");
}

TEST_P(StoreTest, NoticesWhatAnotherConnectionWroteButNotItsOwn) {
  auto mine = openstore(address);
  auto theirs = openstore(address);
  EXPECT_FALSE(mine->changedelsewhere());
  mine->add({{"mine", "1", 5}}, true);
  EXPECT_FALSE(mine->changedelsewhere());
  theirs->add({{"theirs", "1", 6}}, true);
  bool seen = false;
  // A notification travels through the database server; give it a moment, not a fixed wait.
  for (int i = 0; i < 500 && !seen; ++i) {
    seen = mine->changedelsewhere();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(mine->changedelsewhere());  // said once
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         servertest::kindname);

TEST(PgStore, ARestartedDatabaseCostsNoPost) {
  servertest::PgCluster cluster;
  if (!cluster.ok()) GTEST_SKIP() << "no PostgreSQL here: " << cluster.why();
  PgStore store(cluster.address());
  store.add({{"before", "1", 5}}, true);
  EXPECT_FALSE(store.changedelsewhere());
  // Every connection is ended; the next post must go through on a new one, not fail.
  ASSERT_TRUE(cluster.restart());
  EXPECT_NO_THROW(store.add({{"after", "1", 6}}, true));
  EXPECT_EQ(store.count(), 2u);
  // Notices sent while it was away are lost: it says the list may have changed.
  EXPECT_TRUE(store.changedelsewhere());
  EXPECT_FALSE(store.changedelsewhere());
}

TEST(PgStore, PostsFailAtOnceWhileTheDatabaseIsDownAndGoThroughOnceItIsBack) {
  servertest::PgCluster cluster;
  if (!cluster.ok()) GTEST_SKIP() << "no PostgreSQL here: " << cluster.why();
  PgStore store(cluster.address());
  store.add({{"before", "1", 5}}, true);
  ASSERT_TRUE(cluster.halt());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_THROW(store.add({{"during", "1", 6}}, true), DbError);
  EXPECT_THROW(store.best(10), DbError);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  ASSERT_TRUE(cluster.resume());
  EXPECT_NO_THROW(store.add({{"after", "1", 7}}, true));
  const auto best = store.best(10);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].name, "after");
  EXPECT_EQ(best[1].name, "before");
}

TEST(PgStore, AHungDatabaseIsGivenUpOnInTime) {
  servertest::PgCluster cluster;
  if (!cluster.ok()) GTEST_SKIP() << "no PostgreSQL here: " << cluster.why();
  PgStore store(cluster.address());
  store.setAnswerTimeout(std::chrono::milliseconds(500));
  store.add({{"before", "1", 5}}, true);
  ASSERT_TRUE(cluster.freeze());
  // The post is answered as not stored, not left waiting for as long as the database hangs.
  auto post = std::async(std::launch::async, [&store] {
    try {
      store.add({{"during", "1", 6}}, true);
      return std::string("stored");
    } catch (const DbError& e) {
      return std::string(e.what());
    }
  });
  const bool answered = post.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  cluster.thaw();
  EXPECT_TRUE(answered) << "still waiting for a hung database";
  EXPECT_NE(post.get().find("score database"), std::string::npos);
  // And once the database is back, the store is too.
  EXPECT_NO_THROW(store.add({{"after", "1", 7}}, true));
  EXPECT_EQ(store.best(10).front().name, "after");
}

TEST(PgStore, KeepsPasswordsOutOfMessages) {
  EXPECT_EQ(withoutpassword("postgresql://ann:s3cret@db.example:5432/scores"),
            "postgresql://ann@db.example:5432/scores");
  EXPECT_EQ(withoutpassword("postgresql://ann@db.example:5432/scores"),
            "postgresql://ann@db.example:5432/scores");
  EXPECT_EQ(withoutpassword("postgresql://db.example:5432/x@y"),
            "postgresql://db.example:5432/x@y");
}

TEST(PgStore, AnUnreachableDatabaseIsAClearError) {
  try {
    PgStore store("postgresql://nobody:pw@127.0.0.1:1/none?connect_timeout=5");
    FAIL() << "connected to nothing";
  } catch (const DbError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("postgresql://nobody@127.0.0.1:1/none"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw"), std::string::npos) << text;
  }
}

}  // namespace
