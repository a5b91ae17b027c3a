// Many bindings' exchanges on one thread's exchange loop: the same bytes,
// answers and errors as a binding's own blocking exchange, all at once.
#include "service/Commands.h"
#include "service/TALUN_0602.h"

#include "soap/Errors.h"
#include "soap/ExchangeLoop.h"
#include "soap/Messages.h"
#include "soap/HttpBinding.h"
#include "support/Answers.h"
#include "support/ExpectError.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/RawServer.h"
#include "support/SilentServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <vector>

using namespace soap;
using Clock = std::chrono::steady_clock;

namespace {

// Exchanges are posted on a loop with a binding, a request, a string for the answer and a
// callback; running the loop on the test's own thread carries them out and calls the callback once
// for each. A Posted collects what was told, and the tests compare it with what the same kind of
// binding returns or raises through its blocking Execute. The usual order is post, run until told,
// then look at the answer, and the strings and callbacks must stay in place until then. The
// servers stand in for a service that answers, refuses, stays silent or asks for credentials.
const std::string SoapAnswer =
    "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>";

// One exchange posted on a loop, and what it was told.
struct Posted {
    // The loop is given a reference to this string, so a Posted must neither move nor end while
    // its exchange is under way.
    std::string answer;
    bool told = false;
    std::exception_ptr error;

    ExchangeLoop::Done done()
    {
        // Captures the address of this object, not a copy. A null exception pointer means that the
        // exchange succeeded.
        return [this](std::exception_ptr e) {
            EXPECT_FALSE(told) << "told twice";
            told = true;
            error = e;
        };
    }
};

// Runs `loop` until every one of `posted` was told, or 10 s pass.
void runUntilTold(ExchangeLoop& loop, const std::vector<Posted*>& posted)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    const auto allTold = [&] {
        return std::all_of(posted.begin(), posted.end(), [](const Posted* p) { return p->told; });
    };
    // One run need not tell all of them, so it is repeated until each was told. The instant is
    // fixed once, so the runs share the 10 seconds instead of getting 10 each.
    while (!allTold() && Clock::now() < giveUp)
        loop.run(giveUp);
    // A gtest ASSERT returns without a value, so this function has to be void.
    ASSERT_TRUE(allTold());
}

std::string messageOf(const std::exception_ptr& error)
{
    try {
        // Needs a non-null pointer. The tests may still write EXPECT_FALSE(error) <<
        // messageOf(error), because gtest evaluates the streamed part only when the check fails,
        // and then the error is set.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

// Each request waits at the server until all of them arrived: they can only
// be answered if the loop has every one under way at once.
TEST(ExchangeLoop, RunsTheExchangesOfManyBindingsAtOnce)
{
    // The server must be able to handle this many requests at the same time, since each handler
    // blocks until the last one has arrived.
    constexpr int Count = 6;
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    LoopbackServer service([&](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock guard(lock);
        ++waiting;
        arrived.notify_all();
        // Waiting releases the lock, which lets the other handlers in to count themselves. The
        // sixth finds waiting == 6 and goes on at once. The limit keeps a handler from blocking
        // for good if the requests came one after another.
        arrived.wait_for(guard, std::chrono::seconds(10), [&] { return waiting >= Count; });
        // Sends the request back inside the answer, so an answer handed to the wrong exchange is
        // noticed.
        response.set_content("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" +
                                 request.body + "</e:Body></e:Envelope>",
                             "text/xml");
    });
    ExchangeLoop loop;
    std::vector<std::unique_ptr<HttpBinding>> bindings;
    std::vector<std::string> requests;
    // Has its full size from the start, because done() keeps the address of each element and a
    // growing vector would move them. The requests are likewise all built before the first post,
    // and the bindings are held by pointer.
    std::vector<Posted> posted(Count);
    for (int i = 0; i < Count; ++i)
        requests.push_back("<call n=\"" + std::to_string(i) + "\"/>");
    for (int i = 0; i < Count; ++i) {
        bindings.push_back(std::make_unique<HttpBinding>());
        bindings.back()->setURL(service.url());
        loop.post(*bindings.back(), requests[i], posted[i].answer, posted[i].done());
    }
    // Posted exchanges count as under way even before the first run.
    EXPECT_EQ(loop.underWay(), static_cast<std::size_t>(Count));
    std::vector<Posted*> all;
    for (Posted& p : posted)
        all.push_back(&p);
    runUntilTold(loop, all);
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(posted[i].error) << messageOf(posted[i].error);
        EXPECT_NE(posted[i].answer.find(requests[i]), std::string::npos) << posted[i].answer;
        EXPECT_EQ(bindings[i]->answerStatus(), 200);
    }
    EXPECT_EQ(loop.underWay(), 0u);
}

TEST(ExchangeLoop, SendsTheBytesABindingSendsByItself)
{
    // One connection at a time, closed after each answer: the loop's connections are its own.
    RawServer service("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      std::to_string(SoapAnswer.size()) + "\r\n\r\n" + SoapAnswer);
    // One binding serves both ways, first by itself and then on the loop, so URL, action and
    // header settings are the same for the two requests compared.
    HttpBinding binding;
    binding.setURL(service.url());
    binding.setSoapAction("urn:w#Submit");
    binding.UseUTF8InHeader = true;
    std::string answer;
    binding.Execute("<x/>", answer);

    ExchangeLoop loop;
    Posted posted;
    loop.post(binding, "<x/>", posted.answer, posted.done());
    runUntilTold(loop, {&posted});
    EXPECT_FALSE(posted.error);
    EXPECT_EQ(posted.answer, answer);
    const auto heads = service.heads();
    // An ASSERT, because both entries are indexed next: the first is from Execute, the second from
    // the loop.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1], heads[0]);
}

struct LoopErrorCase {
    const char* name;
    int status;                 // 0: the connection is refused
    std::string contentType;
    friend void PrintTo(const LoopErrorCase& c, std::ostream* out) { *out << c.name; }
};

class LoopError : public ::testing::TestWithParam<LoopErrorCase> {};

// What Done is told is what the binding raises by itself, message and status alike.
TEST_P(LoopError, IsToldAsTheBindingRaisesIt)
{
    const LoopErrorCase& c = GetParam();
    // Started only for rows with a status, and declared out here so that it serves both exchanges.
    // Without a status the URL stays on the refusing port.
    std::optional<LoopbackServer> service;
    const LoopbackSocket refusing = LoopbackSocket::refusing();
    std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
    if (c.status) {
        service.emplace(answerWith(SoapAnswer, c.contentType, c.status));
        url = service->url();
    }
    // Two bindings, so that nothing left from the first failure can colour the second.
    HttpBinding alone, looped;
    alone.setURL(url);
    looped.setURL(url);
    std::string answer;
    const auto raised = errorOf<TransportError>([&] { alone.Execute("<x/>", answer); });
    ASSERT_TRUE(raised);

    ExchangeLoop loop;
    Posted posted;
    loop.post(looped, "<x/>", posted.answer, posted.done());
    runUntilTold(loop, {&posted});
    ASSERT_TRUE(posted.error);
    try {
        std::rethrow_exception(posted.error);
    } catch (const TransportError& told) {
        // The same but for how long the attempt took.
        const std::regex took("after [0-9]+ ms");
        // "after 3 ms" and "after 12 ms" both become "after # ms"; the rest of the message must
        // match exactly.
        EXPECT_EQ(std::regex_replace(told.what(), took, "after # ms"), std::regex_replace(raised->what(), took, "after # ms"));
        EXPECT_EQ(told.statusCode(), raised->statusCode());
    }
}

// The Html row fails on its content type although the status is 200, the NotFound row on its
// status although the content type is right.
INSTANTIATE_TEST_SUITE_P(Table, LoopError,
                         ::testing::Values(LoopErrorCase{"Refused", 0, ""},
                                           LoopErrorCase{"NotFound", 404, "text/xml"},
                                           LoopErrorCase{"Html", 200, "text/html"}),
                         [](const auto& info) { return info.param.name; });

TEST(ExchangeLoop, AnExchangeThatCannotStartIsToldAtTheNextRun)
{
    HttpBinding binding;   // no endpoint
    ExchangeLoop loop;
    Posted posted;
    loop.post(binding, "<x/>", posted.answer, posted.done());
    // The failure is already certain here, yet post does not call back from within itself; the
    // caller hears of it only from run.
    EXPECT_FALSE(posted.told);
    // An instant already reached still lets the run tell what is due. The result is the number of
    // exchanges told.
    EXPECT_EQ(loop.run(Clock::now()), 1u);
    ASSERT_TRUE(posted.error);
    EXPECT_EQ(messageOf(posted.error), std::string(msg::NoWsdlOrUrl));
}

TEST(ExchangeLoop, RetriesWithTheScreeningHandlersCredentials)
{
    struct Screening : ScreeningHandler {
        ScreeningOutcome screen(int status, const std::string&, Credentials& credentials) override
        {
            // Records each response before deciding, so the list shows the order 401, then 200
            // after the retry. The callback still comes only once, as Posted checks.
            statuses.push_back(status);
            if (status != 401)
                return ScreeningOutcome::Success;
            credentials = {"weigher", "s3cret"};
            return ScreeningOutcome::Retry;
        }
        std::vector<int> statuses;
    } screening;
    LoopbackServer service(forWeigherOnly(answerWith(SoapAnswer, "text/xml")));
    HttpBinding binding;
    binding.Screening = &screening;
    binding.setURL(service.url());
    ExchangeLoop loop;
    Posted posted;
    loop.post(binding, "<x/>", posted.answer, posted.done());
    runUntilTold(loop, {&posted});
    EXPECT_FALSE(posted.error) << messageOf(posted.error);
    EXPECT_EQ(posted.answer, SoapAnswer);
    EXPECT_EQ(screening.statuses, (std::vector<int>{401, 200}));
}

TEST(ExchangeLoop, WaitsUntilTheInstantAlsoWithNothingUnderWay)
{
    ExchangeLoop loop;
    // Short enough not to slow the tests, yet long enough to tell waiting from returning at once.
    const auto until = Clock::now() + std::chrono::milliseconds(30);
    EXPECT_EQ(loop.run(until), 0u);
    EXPECT_GE(Clock::now(), until);
}

TEST(ExchangeLoop, AbandonedExchangesAreNeverToldAndTheirBindingsServeAgain)
{
    SilentServer silent;
    LoopbackServer answering(answerWith(SoapAnswer, "text/xml"));
    HttpBinding binding;
    binding.setURL(silent.url());
    {
        // The scope ends the loop and the Posted before the binding is used again. As abandonAll
        // comes first, no exchange is left that could call into the Posted.
        ExchangeLoop loop;
        Posted posted;
        loop.post(binding, "<x/>", posted.answer, posted.done());
        EXPECT_EQ(loop.run(Clock::now() + std::chrono::milliseconds(100)), 0u);
        loop.abandonAll();
        EXPECT_EQ(loop.underWay(), 0u);
        EXPECT_FALSE(posted.told);
    }
    // The same binding gets a new URL, so a successful Execute shows that the abandoned exchange
    // no longer holds it.
    binding.setURL(answering.url());
    std::string answer;
    binding.Execute("<x/>", answer);
    EXPECT_EQ(answer, SoapAnswer);
}

// A submission on the loop is read as a blocking one is: the record, or the fault raised.
TEST(ExchangeLoop, ReadsASubmissionsAnswerAsACallDoes)
{
    LoopbackServer service([](const httplib::Request& request, httplib::Response& response) {
        // The word in the request chooses the answer, so one server and one port serve both halves
        // of the test.
        if (request.body.find("FAULT") != std::string::npos) {
            response.status = 500;
            response.set_content("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                                 "<e:Fault><faultcode>e:Client</faultcode><faultstring>no such shipment"
                                 "</faultstring></e:Fault></e:Body></e:Envelope>",
                                 "text/xml");
            return;
        }
        response.set_content(UsualAnswer, "text/xml; charset=utf-8");
    });
    auto port = GetTALUN_0602Soap(false, service.url(), nullptr);
    ExchangeLoop loop;
    std::optional<std::u16string> code;
    std::string fault;
    bool told = false;
    startWritten(*port, loop, "<accepted/>", std::nullopt, [&](const SubmissionAnswer& answer) {
        // Set before any check, because a failing ASSERT returns from the lambda at once and the
        // waiting loop below would then never end.
        told = true;
        // The answer is read only when this callable is called: it returns the record or raises
        // the fault, inside the callback. The code is copied out because the record is local to
        // it.
        const auto record = answer();
        ASSERT_TRUE(record);
        code = record->EX_SUBRC;
    });
    while (!told)
        loop.run(Clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(code, u"0");

    // Without this reset the second waiting loop would end before its first run.
    told = false;
    startWritten(*port, loop, "<FAULT/>", std::nullopt, [&](const SubmissionAnswer& answer) {
        told = true;
        const auto e = errorOf<RemoteError>([&] { answer(); });
        ASSERT_TRUE(e);
        fault = e->what();
    });
    while (!told)
        loop.run(Clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(fault, "no such shipment");
}
