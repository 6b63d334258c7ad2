#include <gtest/gtest.h>

#include "tessaplate/prompt.hpp"

using namespace tessaplate;

namespace {

TEST(Prompt, WaitsThenGivesTheFirstAnswerOnce) {
    int dismissed = 0;
    auto [prompt, reply] = Prompt::make([&] { ++dismissed; });
    EXPECT_EQ(prompt.answer(), std::nullopt);
    EXPECT_EQ(prompt.answer(), std::nullopt);
    reply.send("Pad");
    reply.send("Lead");  // only the first answer counts
    EXPECT_EQ(prompt.answer(), PromptAnswer{"Pad"});
    EXPECT_EQ(prompt.answer(), std::nullopt);
    { Prompt gone = std::move(prompt); }
    EXPECT_EQ(dismissed, 0);  // it answered, so it closed itself
}

TEST(Prompt, ACancelIsAnAnswerWithoutText) {
    auto [prompt, reply] = Prompt::make();
    reply.send(std::nullopt);
    EXPECT_EQ(prompt.answer(), PromptAnswer{});
}

TEST(Prompt, DroppingAnUnansweredPromptDismissesItAndLateAnswersGoNowhere) {
    int dismissed = 0;
    auto made = Prompt::make([&] { ++dismissed; });
    PromptReply reply = made.second;
    {
        Prompt moved = std::move(made.first);
        Prompt target = Prompt::make([&] { dismissed += 10; }).first;
        target = std::move(moved);  // the replaced prompt is given up
        EXPECT_EQ(dismissed, 10);
    }
    EXPECT_EQ(dismissed, 11);
    reply.send("late");  // no slot any more: dropped without harm
}

}  // namespace
