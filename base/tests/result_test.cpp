// TRY passes an error on unchanged and stops there, hands the value on without a copy,
// and evaluates its expression once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "result.h"

namespace {

// Counts how it was made, so a test can tell a move from a copy.
struct Counted {
    int copies = 0;
    int moves = 0;
    Counted() = default;
    // A copy adds one to copies and a move one to moves, each carrying the other count on, so the
    // counts add up every step a value took.
    Counted(const Counted& other) : copies(other.copies + 1), moves(other.moves) {}
    Counted(Counted&& other) noexcept : copies(other.copies), moves(other.moves + 1) {}
    // Assignment is deleted, so a Counted can pass along only by construction, which the counts
    // record.
    Counted& operator=(const Counted&) = delete;
    Counted& operator=(Counted&&) = delete;
};

Result<int> number(int value, int& calls)
{
    // Counted before the check, so a failed call counts too.
    ++calls;
    if (value < 0)
        return Error{"negative: " + std::to_string(value)};
    return value;
}

Result<std::string> doubled_text(int value, int& calls, bool& reached_end)
{
    // When number fails, TRY returns its Error, which becomes a Result<std::string> through the
    // Error constructor, so reached_end stays false.
    const int number_value = TRY(number(value, calls));
    reached_end = true;
    return std::to_string(2 * number_value);
}

Status checked(int value, int& calls, bool& reached_end)
{
    // TRY used as a statement: its value is dropped and only the error path matters.
    TRY(number(value, calls));
    reached_end = true;
    return done();
}

TEST(Try, AValueComesOutAndTheFunctionGoesOn)
{
    int calls = 0;
    bool reached_end = false;
    const Result<std::string> text = doubled_text(21, calls, reached_end);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(text.value(), "42");
    EXPECT_TRUE(reached_end);
    EXPECT_EQ(calls, 1);
}

TEST(Try, AnErrorIsReturnedUnchangedAndNothingAfterItRuns)
{
    int calls = 0;
    bool reached_end = false;
    const Result<std::string> text = doubled_text(-7, calls, reached_end);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message, "negative: -7");
    EXPECT_FALSE(reached_end);
    EXPECT_EQ(calls, 1);

    calls = 0;
    const Status status = checked(-3, calls, reached_end);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "negative: -3");
    EXPECT_FALSE(reached_end);
    EXPECT_EQ(calls, 1);

    // calls carries on from the failed call above, hence 2.
    EXPECT_TRUE(checked(3, calls, reached_end).ok());
    EXPECT_TRUE(reached_end);
    EXPECT_EQ(calls, 2);
}

TEST(Try, TheValueIsMovedOutNotCopied)
{
    const auto passed_on = []() -> Result<Counted> {
        // Counted{} is moved into the Result and TRY moves it out again; no step copies it.
        Counted counted = TRY(Result<Counted>(Counted{}));
        return counted;
    };
    Result<Counted> counted = passed_on();
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted->copies, 0);
    EXPECT_GT(counted->moves, 0);

    // A type that cannot be copied at all comes through too.
    const auto owned = []() -> Result<int> {
        // std::unique_ptr has no copy constructor, so this compiles only because TRY yields an
        // rvalue reference.
        std::unique_ptr<int> pointer = TRY(Result<std::unique_ptr<int>>(std::make_unique<int>(5)));
        return *pointer;
    };
    EXPECT_EQ(owned().value(), 5);
}

TEST(Try, OneTryInsideAnotherEvaluatesEachOnce)
{
    int inner_calls = 0;
    int outer_calls = 0;
    const auto sum = [&](int value) -> Result<int> {
        // sum(1): the inner number gives 1, plus 1 is 2, the outer number gives 2, plus 1 is 3.
        return TRY(number(TRY(number(value, inner_calls)) + 1, outer_calls)) + 1;
    };
    EXPECT_EQ(sum(1).value(), 3);
    EXPECT_EQ(inner_calls, 1);
    EXPECT_EQ(outer_calls, 1);

    const Result<int> failed = sum(-5);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "negative: -5");
    EXPECT_EQ(inner_calls, 2);
    // The inner TRY failed, so the outer number never ran and outer_calls keeps its 1 from sum(1).
    EXPECT_EQ(outer_calls, 1);
}

} // namespace
