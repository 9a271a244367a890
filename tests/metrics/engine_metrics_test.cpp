// The engine's metrics scraped over loopback during runs with a fake classifier.
#include "metrics/engine_metrics.h"

#include <gtest/gtest.h>

#include <set>
#include <filesystem>
#include <stdexcept>

#include "exposition_parser.h"
#include "http_client.h"
#include "metrics/metrics_endpoint.h"
#include "processing/loop/engine_fixture.h"
#include "processing/restore/restore_original.h"
#include "testsupport/wait_for.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

using test::WaitFor;

// Lets the tests judge the engine by what an HTTP scrape of its endpoint returns, so the counters,
// the server and the text format are all exercised together.
class EngineMetricsTest : public EngineTest {
 protected:
  // Exchange() returns once the server has closed the connection, and the text after the headers
  // goes through the strict parser, so a malformed page fails the test too. Keys are the samples
  // as written, labels included, so a lookup must match label order and quoting exactly.
  std::map<std::string, double> scrape(MetricsEndpoint& endpoint) {
    const QByteArray answer = test::Exchange(endpoint.server().port(), "GET /metrics HTTP/1.1\r\n\r\n");
    const qsizetype body = answer.indexOf("\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    return test::ParseExposition(answer.mid(body + 4).toStdString());
  }
};

TEST_F(EngineMetricsTest, CountersRiseByTheMessagesHandledAndTheTotalsOutliveARestart) {
  engine().StartMonitor();
  // Port 0 lets the system pick a free port; scrape() asks the endpoint's server which one it got.
  auto endpoint = StartMetrics(engine(), "127.0.0.1:0");
  ASSERT_TRUE(endpoint);
  const auto before = scrape(*endpoint);
  EXPECT_EQ(before.at("norvane_up"), 1);
  EXPECT_EQ(before.at("norvane_scan_duration_seconds_count"), 0);
  EXPECT_EQ(before.at("norvane_last_scan_timestamp_seconds"), 0);
  EXPECT_EQ(before.count("norvane_scan_duration_seconds_bucket{le=\"0.1\"}"), 1u);  // as a scraper's own clients write it

  drop("a.msg", "SPAM one");
  drop("b.msg", "ham two");
  drop("c.msg", "ham three");
  // Emitting the signal directly raises the warnings counter by exactly one without having to
  // provoke a real watcher fault.
  emit engine().warning("the watcher lost track");
  // Waits for drained() as well as the third message, since the table below expects nothing queued
  // or in flight.
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 3 && drained(); }));
  const auto after = scrape(*endpoint);
  const struct {
    const char* sample;
    // The difference between the two scrapes; for the two gauges at the end, 0 means they are back
    // where they began.
    double rise;
  } rises[] = {
      {"norvane_messages_processed_total", 3},
      {"norvane_messages_total{verdict=\"spam\"}", 1},
      {"norvane_messages_total{verdict=\"ham\"}", 2},
      {"norvane_messages_total{verdict=\"skipped\"}", 0},
      {"norvane_scan_duration_seconds_count", 3},
      {"norvane_scan_duration_seconds_bucket{le=\"+Inf\"}", 3},
      {"norvane_classifier_failures_total", 0},
      {"norvane_watcher_warnings_total", 1},
      {"norvane_queue_length", 0},
      {"norvane_scans_in_flight", 0},
  };
  // at() throws on a missing sample, so each one must already be on the page before the first
  // message, with its value at zero.
  for (const auto& r : rises) EXPECT_EQ(after.at(r.sample) - before.at(r.sample), r.rise) << r.sample;
  EXPECT_GT(after.at("norvane_scan_duration_seconds_sum"), 0);
  // 1.7e9 seconds after the Unix epoch falls in November 2023, so a stamp left at 0 or counted
  // from boot would not pass.
  EXPECT_GT(after.at("norvane_last_scan_timestamp_seconds"), 1.7e9);

  // The endpoint was started on the engine that is about to be replaced, so it goes first and a
  // new one is started afterwards.
  endpoint.reset();
  restart().StartMonitor();
  endpoint = StartMetrics(engine(), "127.0.0.1:0");
  const auto restarted = scrape(*endpoint);
  EXPECT_EQ(restarted.at("norvane_messages_processed_total"), 3);
  EXPECT_EQ(restarted.at("norvane_messages_total{verdict=\"spam\"}"), 1);
  EXPECT_EQ(restarted.at("norvane_scan_duration_seconds_count"), 0);  // since start
}

// A restore beside the run writes its own connection to the ledger; the run counts it all the same.
TEST_F(EngineMetricsTest, RestoresByAnotherProcessAreCounted) {
  settings.SpamAction = kDeleteAction;
  // The spam file is deleted from the inbox, so the restore below depends on the original being
  // kept.
  settings.KeepOriginals = 14;
  engine().StartMonitor();
  auto endpoint = StartMetrics(engine(), "127.0.0.1:0");
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(scrape(*endpoint).at("norvane_restores_total"), 0);
  const std::string spam = drop("a.msg", "SPAM after all wanted");
  ASSERT_TRUE(WaitFor([&] { return drained() && !test::FileExists(spam); }));
  Ledger beside(LedgerFile(paths));
  ASSERT_TRUE(RestoreOriginal(beside, OriginalsStore(paths.StateDirectory()), settings, spam, 1).done);
  EXPECT_EQ(scrape(*endpoint).at("norvane_restores_total"), 1);
}

// A user's messages by verdict; beyond the named users, the ones with the fewest are summed.
TEST_F(EngineMetricsTest, UsersAreCountedByNameUpToTheBoundAndTheRestAsOther) {
  // The messages lie one folder below the inbox, and that folder's name is the user: ann/a.msg
  // belongs to "ann".
  settings.MonitorSubDirs = true;
  settings.UserFromPath = inbox + "/%u";
  engine().StartMonitor();
  auto endpoint = StartMetrics(engine(), "127.0.0.1:0");
  ASSERT_TRUE(endpoint);
  drop("ann/a.msg", "SPAM one");
  drop("ann/b.msg", "ham two");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 2 && drained(); }));
  auto samples = scrape(*endpoint);
  EXPECT_EQ(samples.at("norvane_user_messages_total{user=\"ann\",verdict=\"spam\"}"), 1);
  EXPECT_EQ(samples.at("norvane_user_messages_total{user=\"ann\",verdict=\"ham\"}"), 1);

  // Users u00 (one message) to u29 (thirty) besides ann's two: the 20 with the most by name.
  const size_t users = EngineMetrics::kNamedUsers + 10;
  for (size_t u = 0; u < users; ++u) {
    // Adding 100 and dropping the first digit pads to two places: 5 gives "105", then "u05".
    const std::string user = "u" + std::to_string(100 + u).substr(1);
    // Runs u + 1 times, so every user has a different number of messages and there are no ties at
    // the bound. The signal stands in for real scans.
    for (size_t n = 0; n <= u; ++n) emit engine().userMessageHandled(user, LedgerVerdict::Ham);
  }
  samples = scrape(*endpoint);
  std::set<std::string> named;
  // Cutting before ",verdict" makes a user's ham and spam samples one entry, so the set counts
  // users and not samples.
  for (const auto& [sample, value] : samples)
    if (sample.starts_with("norvane_user_messages_total{")) named.insert(sample.substr(0, sample.find(",verdict")));
  // The extra entry is "other". The last user still named is u10 with eleven messages; u09 with
  // ten is the first to be summed.
  EXPECT_EQ(named.size(), EngineMetrics::kNamedUsers + 1);
  EXPECT_EQ(samples.at("norvane_user_messages_total{user=\"u29\",verdict=\"ham\"}"), 30);
  EXPECT_EQ(samples.count("norvane_user_messages_total{user=\"u09\",verdict=\"ham\"}"), 0u);
  // u00 to u09 (1 + ... + 10) and ann.
  EXPECT_EQ(samples.at("norvane_user_messages_total{user=\"other\",verdict=\"ham\"}"), 55 + 1);
  // Ann was named in the first scrape, but her two messages no longer reach the bound, so her spam
  // moves to "other" and is not lost.
  EXPECT_EQ(samples.at("norvane_user_messages_total{user=\"other\",verdict=\"spam\"}"), 1);
}

TEST_F(EngineMetricsTest, MessagesLearnedFromMovesAreCountedAndOutliveARestart) {
  useLayout(kMaildirLayout);
  engine_fixture::MakeMaildir(inbox + "/.Junk");
  settings.LearnFromMoves = 1;
  settings.JunkFolders = ".Junk";
  settings.UserFromPath = home.path() + "/%u";  // the Maildir inbox is user "inbox"'s
  // Takes the message from standard input and exits with 0, so learning succeeds without a real
  // sa-learn.
  test::WriteScript(home.path(), "sa-learn", "cat > /dev/null");
  engine().StartMonitor();
  auto running = StartMetrics(engine(), "127.0.0.1:0");
  ASSERT_TRUE(running);
  const std::string delivered = drop("1.host", "ham");
  // The message has to be handled before it is moved, or it would be a new arrival in the junk
  // folder and not a move to learn from.
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
  // Moves it as a mail client would: the unique part "1.host" stays, and ":2,S" is the Maildir
  // suffix for a message that has been seen.
  std::filesystem::rename(delivered, inbox + "/.Junk/cur/1.host:2,S");
  ASSERT_TRUE(WaitFor([&] { return engine().learning().totals().spam == 1; }));
  const auto byUser = scrape(*running);
  EXPECT_EQ(byUser.at("norvane_user_learned_total{user=\"inbox\",class=\"spam\"}"), 1);
  EXPECT_EQ(byUser.at("norvane_user_learned_total{user=\"inbox\",class=\"ham\"}"), 0);
  running.reset();

  // StartMonitor() is not called this time, so the learned totals must come from what was stored
  // and be served without a run.
  restart();
  auto endpoint = StartMetrics(engine(), "127.0.0.1:0");
  ASSERT_TRUE(endpoint);
  const auto scraped = scrape(*endpoint);
  EXPECT_EQ(scraped.at("norvane_learned_total{class=\"spam\"}"), 1);
  EXPECT_EQ(scraped.at("norvane_learned_total{class=\"ham\"}"), 0);
}

TEST_F(EngineMetricsTest, AnEmptyAddressServesNothingAndABadOneIsSaid) {
  // An empty address gives a null endpoint and no error, whereas one that cannot be used throws.
  EXPECT_FALSE(StartMetrics(engine(), ""));
  EXPECT_THROW(StartMetrics(engine(), "metrics.example:80"), NorvaneError);
}

// The tests above rely on the parser to reject a bad page, so its strictness is checked here, with
// one fault in each text.
TEST(ExpositionParser, RefusesWhatAScraperWouldRefuse) {
  const char* faults[] = {
      "norvane_up 1\n",                                                   // no TYPE
      "# TYPE a gauge\na 1",                                               // no last line break
      "# TYPE a gauge\na{x=\"1\"} one\n",                                 // not a number
      "# TYPE a gauge\na{x=1} 1\n",                                       // label value unquoted
      "# TYPE a gauge\n# TYPE b gauge\na 1\nb 1\na{x=\"2\"} 1\n",         // family apart
      "# TYPE a counter\na -1\n",                                          // counter falls
      "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_count 1\n",  // buckets fall
      "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_count 3\n",          // count is not +Inf
  };
  for (const char* text : faults) EXPECT_THROW(test::ParseExposition(text), std::runtime_error) << text;
  // A well-formed text still passes: the escaped quote stays escaped in the key, and 1.5e3 is read
  // as 1500.
  EXPECT_EQ(test::ParseExposition("# HELP a A.\n# TYPE a gauge\na{x=\"q\\\"\"} 1.5e3\n").at("a{x=\"q\\\"\"}"), 1500);
}

}  // namespace
}  // namespace norvane
