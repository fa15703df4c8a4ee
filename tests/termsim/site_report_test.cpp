// The card list a site's terminals present, and how their host's answers are
// judged and summed up.
#include "frames/frame.h"
#include "site_cards.h"
#include "site_report.h"

#include <gtest/gtest.h>

using namespace velk::termsim;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SiteCards, ReadsCardsAndDecisionsAndNamesTheBadLine) {
    std::vector<SiteCard> cards;
    std::string error;
    // The input mixes a comment line, CRLF, a blank line, leading blanks, a tab and a trailing
    // comment. Hex digits of either case become the four bytes in written order.
    ASSERT_TRUE(ParseSiteCards("# the site\n1a2b3c4d allow\r\n\n  DEADBEEF\tdeny   # unknown\n",
                               "cards.txt", cards, error))
        << error;
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].number, (std::array<uint8_t, 4>{0x1A, 0x2B, 0x3C, 0x4D}));
    EXPECT_TRUE(cards[0].allow);
    EXPECT_EQ(cards[1].number, (std::array<uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_FALSE(cards[1].allow);

    const struct {
        std::string text;
        const char* says;
    } bad[] = {
        {"", "cards.txt: no cards"},
        {"# only a comment\n", "cards.txt: no cards"},
        {"1A2B3C4D allow\n1A2B3C allow\n", "cards.txt:2: card \"1A2B3C\" is not 8 hex digits"},
        {"1A2B3C4G allow\n", "cards.txt:1: card \"1A2B3C4G\" is not 8 hex digits"},
        {"1A2B3C4D\n", "cards.txt:1: card 1A2B3C4D has no decision"},
        {"1A2B3C4D Allow\n", "cards.txt:1: decision \"Allow\" is neither allow nor deny"},
        {"1A2B3C4D deny later\n", "cards.txt:1: \"later\" after the decision"},
        {"\n\n" + std::string(201, ' ') + "\n", "cards.txt:3: line longer than 200"},
    };
    for (const auto& c : bad) {
        // Seeded with one card, so each failure is seen to leave the list empty.
        cards.assign(1, SiteCard{});
        EXPECT_FALSE(ParseSiteCards(c.text, "cards.txt", cards, error)) << c.says;
        // rfind with position 0 returning 0 means the error starts with the expected text. Line
        // numbers count blank lines, so the over-long third line is reported as 3. A line of
        // blanks still counts against the 200 limit.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
        EXPECT_TRUE(cards.empty());
    }
}

Bytes Frame(uint16_t address, uint8_t command, const Bytes& data) {
    Bytes f(velk::proto::FrameSize(data.size()));
    velk::proto::BuildFrame(f.data(), f.size(), address, command, data.data(), data.size());
    return f;
}

TEST(SiteAnswers, AreRightOnlyAsOneSoundFrameForTheCallWithTheExpectedDecision) {
    // The allow payload comes first ({0x01}) and the deny payload second ({0x00, 0x07}), as the
    // cases below use them.
    const AnswerPayloads payloads{{0x01}, {0x00, 0x07}};
    Bytes broken = Frame(5, 0x03, {0x01});
    // The last byte is flipped, and the judge reports the frame as not one sound frame. `trailing`
    // adds a byte after a good frame, with the same result.
    broken.back() ^= 1;
    Bytes trailing = Frame(5, 0x03, {0x01});
    trailing.push_back(0xA5);
    const struct {
        Bytes answer;
        bool expectAllow;
        CallOutcome outcome;
        const char* detail;
    } cases[] = {
        {Frame(5, 0x03, {0x01}), true, CallOutcome::Allowed, ""},
        {Frame(5, 0x03, {0x00, 0x07}), false, CallOutcome::Denied, ""},
        {Frame(5, 0x03, {0x01}), false, CallOutcome::Wrong, "allowed, deny expected"},
        {Frame(5, 0x03, {0x00, 0x07}), true, CallOutcome::Wrong, "denied, allow expected"},
        {Frame(5, 0x03, {0x00}), false, CallOutcome::Wrong, "answer data 00 is neither"},
        {Frame(5, 0x03, {}), true, CallOutcome::Wrong, "answer data (none) is neither"},
        {Frame(6, 0x03, {0x01}), true, CallOutcome::Wrong, "a frame for terminal 6, command 3"},
        {Frame(5, 0x01, {0x01}), true, CallOutcome::Wrong, "a frame for terminal 5, command 1"},
        {broken, true, CallOutcome::Wrong, "not one sound frame"},
        {trailing, true, CallOutcome::Wrong, "not one sound frame"},
        {{0xA5, 0xA5, 0x05}, true, CallOutcome::Wrong, "not one sound frame: A5A505"},
        {{}, true, CallOutcome::NoAnswer, ""},
    };
    for (const auto& c : cases) {
        std::string detail;
        // Terminal 5 is expected, so an answer addressed to 6 or carrying another command is Wrong
        // even with a valid decision. For the right answers the expected detail is empty, and an
        // empty prefix always matches, so their detail text is not pinned.
        EXPECT_EQ(JudgeAnswer(c.answer, 5, c.expectAllow, payloads, &detail), c.outcome)
            << c.detail;
        EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    }
}

TEST(SiteTally, CountsEachCallOnceAndTimesTheAnsweredOnes) {
    SiteTally t;
    // With nothing added, the percentiles are JSON null and AllRight holds.
    EXPECT_EQ(t.SummaryJson("127.0.0.1", 5000),
              "{\"summary\":\"calls\",\"host\":\"127.0.0.1:5000\",\"calls\":0,\"allowed\":0,"
              "\"denied\":0,\"wrong\":0,\"no_answer\":0,\"p50_ms\":null,\"p99_ms\":null}");
    EXPECT_TRUE(t.AllRight());
    // 100 answered calls taking 1..100 ms, out of order, and one unanswered.
    for (int i = 100; i >= 1; --i)
        t.Add(i % 2 == 0 ? CallOutcome::Allowed : CallOutcome::Denied, i);
    // NoAnswer counts as a call, but its time stays out of the percentiles: p100 below is 100, not
    // 100000.
    t.Add(CallOutcome::NoAnswer, 100000); // its time is no answer time
    // With answered times 1..100, the expected values match the sorted value at rank ceil(p × n):
    // ceil(0.5 × 100) = 50 and ceil(0.99 × 100) = 99.
    EXPECT_EQ(t.PercentileMs(0.50), 50);
    EXPECT_EQ(t.PercentileMs(0.99), 99);
    EXPECT_EQ(t.PercentileMs(1.0), 100);
    EXPECT_FALSE(t.AllRight());
    t.Add(CallOutcome::Wrong, 0.5);
    // Now there are 101 answered times (0.5, 1..100). Rank ceil(0.001 × 101) = 1 gives 0.5, and
    // the summary's p50 is rank 51, still 50.
    EXPECT_EQ(t.PercentileMs(0.001), 0.5); // wrong answers are answers too
    // calls is 102: the 100 answered calls, the unanswered one and the wrong one. Times print with
    // three decimals.
    EXPECT_EQ(t.SummaryJson("10.0.0.2", 7),
              "{\"summary\":\"calls\",\"host\":\"10.0.0.2:7\",\"calls\":102,\"allowed\":50,"
              "\"denied\":50,\"wrong\":1,\"no_answer\":1,\"p50_ms\":50.000,\"p99_ms\":99.000}");
}

} // namespace
