// The /metrics endpoint over real loopback sockets: what each request is answered, and that a
// slow or oversized request never holds up another.
#include "metrics/metrics_server.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "http_client.h"
#include "settings/listen_address.h"
#include "testsupport/wait_for.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

using test::Exchange;
using test::WaitFor;

class MetricsServerTest : public ::testing::Test {
 protected:
  // The callback counts its calls, so served tells how often a page was really built. It uses
  // served, which is therefore declared before server and outlives it.
  MetricsServerTest() : server([this] { ++served; return std::string("norvane_up 1\n"); }) {
    server.listen({QHostAddress(QHostAddress::LocalHost), 0});
  }
  int served = 0;
  MetricsServer server;
};

// A query after the path is ignored and bare line feeds are accepted, but a path with dots is not
// resolved and gets 404. A request line without a version gets 400.
TEST_F(MetricsServerTest, AnswersOnlyGetAndHeadOfTheMetricsPath) {
  const struct {
    const char* request;
    const char* answerStart;
    bool page;  // the page follows the head
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
      {"GET /metrics?name[]=up HTTP/1.0\n\n", "HTTP/1.1 200 OK\r\n", true},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", false},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", false},
      {"GET /metrics/../settings HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", false},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed\r\n", false},
      {"DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n", false},
      {"PUT /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n", false},
      {"GET /metrics\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", false},
      {"\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", false},
  };
  for (const auto& c : cases) {
    const QByteArray answer = Exchange(server.port(), c.request);
    EXPECT_TRUE(answer.startsWith(c.answerStart)) << c.request << " -> " << answer.toStdString();
    // Compared both ways: a GET must end with the page, and HEAD or an error must not.
    EXPECT_EQ(answer.endsWith("\r\n\r\nnorvane_up 1\n"), c.page) << c.request;
    // The page "norvane_up 1\n" has 13 bytes, and HEAD must announce that length although it sends
    // no body.
    EXPECT_TRUE(answer.contains("Content-Length: 13\r\n") || !answer.startsWith("HTTP/1.1 200")) << c.request;
  }
  EXPECT_TRUE(Exchange(server.port(), "OPTIONS /metrics HTTP/1.1\r\n\r\n").contains("Allow: GET, HEAD\r\n"));
}

TEST_F(MetricsServerTest, ARequestHeadBeyondTheBoundIsRefusedWithoutReadingOn) {
  const QByteArray longLine = "GET /metrics?" + QByteArray(3 * MetricsServer::kMaxRequestBytes, 'a') + " HTTP/1.1\r\n\r\n";
  // A thousand lines of 19 bytes make just over 19000 bytes. This case needs kMaxRequestBytes to
  // be below that, while longLine grows with the constant.
  const QByteArray manyHeaders = "GET /metrics HTTP/1.1\r\n" + QByteArray("X-Pad: 0123456789\r\n").repeated(1000) + "\r\n";
  for (const QByteArray& request : {longLine, manyHeaders}) {
    const QByteArray answer = Exchange(server.port(), request);
    // An empty answer is allowed because closing a socket with unread input can reset the
    // connection and lose the reply. That served is still 0 shows that no page was built.
    EXPECT_TRUE(answer.isEmpty() || answer.startsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
        << answer.left(80).toStdString();
  }
  EXPECT_EQ(served, 0);
}

TEST_F(MetricsServerTest, ASlowClientIsClosedAtTheTimeLimitAndOthersAreAnsweredMeanwhile) {
  // The limit is longer than the 1000 ms between drips, so a limit that began anew with each byte
  // would never fire. Only one on the whole request closes this client in time.
  server.setTimeLimit(std::chrono::milliseconds(1500));
  test::HttpClient slow(server.port());
  const QByteArray request = "GET /metrics HTTP/1.1\r\n\r\n";
  int sent = 0;
  QTimer drip;  // one byte per tick: it would take a long while to finish its request
  // The request has 25 bytes, so at one per second it would take about 25 seconds. The remainder
  // keeps the index within the request if the timer runs on.
  QObject::connect(&drip, &QTimer::timeout, [&] { slow.send(request.mid(sent++ % request.size(), 1)); });
  drip.start(1000);

  // While the slow client holds its connection, others get their answers at once.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Exchange(server.port(), request).startsWith("HTTP/1.1 200 OK\r\n")) << i;
  // Still open here, which shows that the three answers came while the slow client held its
  // connection.
  EXPECT_FALSE(slow.closed());
  EXPECT_EQ(served, 3);

  ASSERT_TRUE(WaitFor([&] { return slow.closed(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(slow.received().isEmpty());
  // Fewer ticks than bytes means the request was still incomplete when the server closed it.
  EXPECT_LT(sent, static_cast<int>(request.size()));
  EXPECT_EQ(served, 3);
}

TEST_F(MetricsServerTest, ConnectionsBeyondTheBoundAreClosedAndTheServerStaysUsable) {
  // Held by pointer because a client's readyRead handler captures its this, so the object must not
  // move when the vector grows.
  std::vector<std::unique_ptr<test::HttpClient>> idle;
  for (int i = 0; i < MetricsServer::kMaxConnections + 4; ++i)
    idle.push_back(std::make_unique<test::HttpClient>(server.port()));
  ASSERT_TRUE(WaitFor([&] {
    // Exactly the four connections above the bound may be closed, and the rest must remain open.
    return std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->closed(); }) == 4;
  }));
  idle.clear();
  // The server learns of the dropped clients only as it handles their disconnects, so early
  // attempts may be turned away and the request is repeated.
  EXPECT_TRUE(WaitFor([&] {
    return Exchange(server.port(), "GET /metrics HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK\r\n");
  }));
}

// Slow clients that fill every place must not keep scrapers out while the time limit holds them.
TEST_F(MetricsServerTest, ScrapersAreAnsweredWhileSlowClientsFillEveryPlace) {
  std::vector<std::unique_ptr<test::HttpClient>> slow;
  for (int i = 0; i < MetricsServer::kMaxConnections; ++i) {
    slow.push_back(std::make_unique<test::HttpClient>(server.port()));
    slow.back()->send("GET /met");  // and never the rest
  }
  // Without this wait the scrapers could arrive before the slow clients had taken the places.
  ASSERT_TRUE(
      WaitFor([&] { return std::all_of(slow.begin(), slow.end(), [](const auto& c) { return c->connected(); }); }));
  int answered = 0;
  // Two more requests than there are places, one after another, so an answered scraper must also
  // give its place back.
  for (int i = 0; i < MetricsServer::kMaxConnections + 2; ++i)
    answered += Exchange(server.port(), "GET /metrics HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(answered, MetricsServer::kMaxConnections + 2);
  // A slow client may have been closed to make room, so the check is only that it received
  // nothing.
  for (const auto& client : slow) EXPECT_TRUE(client->received().isEmpty()) << "a slow client was answered";
}

TEST(ListenAddress, AnAddressInUseIsSaid) {
  MetricsServer first([] { return std::string(); });
  first.listen({QHostAddress(QHostAddress::LocalHost), 0});
  MetricsServer second([] { return std::string(); });
  // The first server listened on port 0, so port() supplies the number the system chose, and it
  // stays bound while the second tries it.
  EXPECT_THROW(second.listen({QHostAddress(QHostAddress::LocalHost), first.port()}), NorvaneError);
}

}  // namespace
}  // namespace norvane
