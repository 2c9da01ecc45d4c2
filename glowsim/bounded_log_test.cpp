// The unit's bounded log: the oldest lines go first, and a reader learns how
// many went, whether before it began or while it was reading.

#include "glowsim/bounded_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glowsim {
namespace {

struct BoundCase {
    const char* name;
    std::size_t capacity;
    std::vector<std::string> lines;
    std::string expected;
};

TEST(BoundedLogTest, KeepsTheNewestLinesThatFitAndSaysHowManyWent) {
    const BoundCase cases[] = {
        {"AllFit", 12, {"one\n", "two\n", "six\n"}, "one\ntwo\nsix\n"},
        {"OldestGoFirst", 8, {"one\n", "two\n", "six\n"}, "[1 lines dropped]\ntwo\nsix\n"},
        // Room is made line by line until the new one fits.
        {"ALongLineTakesTheRoomOfSeveral",
         10,
         {"ab\n", "cd\n", "ef\n", "longer\n"},
         "[2 lines dropped]\nef\nlonger\n"},
        // A line longer than the whole log is cut to it and still ends its line.
        {"ALineLongerThanTheLogIsCut", 4, {"a\n", "abcdefgh\n"}, "[1 lines dropped]\nabc\n"},
        {"Empty", 8, {}, ""},
    };
    for (const BoundCase& c : cases) {
        BoundedLog log(c.capacity);
        for (const std::string& line : c.lines) log.append(line);
        EXPECT_EQ(log.text(), c.expected) << c.name;
    }
}

TEST(BoundedLogTest, AReaderThatFellBehindLearnsWhatItMissed) {
    BoundedLog log(8);
    log.append("one\n");
    log.append("two\n");
    const LogPiece first = log.readFrom(0, 4);  // one line per piece
    EXPECT_EQ(first.text, "one\n");
    EXPECT_EQ(first.dropped, 0u);
    EXPECT_EQ(first.next, 1u);

    // While the reader was away, three more lines pushed out two unread ones.
    log.append("six\n");
    log.append("ten\n");
    log.append("end\n");
    const LogPiece second = log.readFrom(first.next, 100);
    EXPECT_EQ(second.dropped, 2u);  // "two" and "six"
    EXPECT_EQ(second.text, "ten\nend\n");
    EXPECT_EQ(second.next, 5u);
    EXPECT_EQ(second.end, 5u);
}

TEST(BoundedLogTest, APieceHoldsAtLeastOneLineHoweverSmallTheLimit) {
    BoundedLog log(64);
    log.append("a line longer than the limit\n");
    const LogPiece piece = log.readFrom(0, 1);
    EXPECT_EQ(piece.text, "a line longer than the limit\n");
    EXPECT_EQ(piece.next, 1u);
}

}  // namespace
}  // namespace glowsim
