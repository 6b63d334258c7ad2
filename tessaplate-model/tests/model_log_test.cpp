/*
 * Exercises EventLog as a ring addressed by absolute positions: an entry keeps its position when
 * older ones are dropped, and base and end mark the range still held. Each reader owns a cursor
 * that read moves to the end, and compact drops what all given cursors have passed. Events are
 * pushed with param equal to position, so a lost or reordered entry shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include "model_fixture.hpp"

using namespace model_fixture;

namespace {

ModelEvent numbered(std::uint32_t k) {
    return set_ev(EditOrigin::Editor, k, static_cast<float>(k));
}

EventLog log_of(std::uint32_t n) {
    EventLog log;
    for (std::uint32_t k = 0; k < n; ++k)
        log.push(numbered(k));
    return log;
}

std::vector<std::uint32_t> params_read(const EventLog& log, std::uint64_t& cursor) {
    std::vector<std::uint32_t> out;
    log.read(cursor).for_each([&](const ModelEvent& e) { out.push_back(e.param); });
    return out;
}

TEST(EventLog, ReadingAtTheEndGivesNothing) {
    const EventLog log = log_of(5);
    std::uint64_t cursor = log.end();
    EXPECT_TRUE(log.read(cursor).empty());
    EXPECT_EQ(cursor, 5u);
    std::uint64_t beyond = 9;  // a cursor past the end moves back to it
    EXPECT_TRUE(log.read(beyond).empty());
    EXPECT_EQ(beyond, 5u);
}

TEST(EventLog, TwoReadersCompactToTheSlowerOne) {
    EventLog log = log_of(12);
    std::uint64_t fast = 10;
    std::uint64_t slow = 4;
    // The array copies both values, so the reads below may move the originals. Compaction goes by
    // the minimum: positions 0 to 3 go, and 12 - 4 = 8 entries stay.
    const std::uint64_t cursors[] = {fast, slow};
    log.compact(cursors);
    EXPECT_EQ(log.base(), 4u);
    EXPECT_EQ(log.size(), 8u);
    EXPECT_EQ(params_read(log, slow), (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(params_read(log, fast), (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(slow, 12u);
}

TEST(EventLog, CompactionWithoutCursorsKeepsEverything) {
    EventLog log = log_of(3);
    log.compact({});
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log.base(), 0u);
}

TEST(EventLog, AReaderBehindTheBaseContinuesFromTheOldestEntry) {
    EventLog log = log_of(6);
    const std::uint64_t passed[] = {4};
    log.compact(passed);
    // Position 1 is already gone, so the read starts at 4 without an error and the reader simply
    // misses entries 1 to 3.
    std::uint64_t behind = 1;
    EXPECT_EQ(params_read(log, behind), (std::vector<std::uint32_t>{4, 5}));
    // Compacting with a cursor below the base drops nothing more.
    const std::uint64_t old[] = {2};
    log.compact(old);
    EXPECT_EQ(log.base(), 4u);
    EXPECT_EQ(log.size(), 2u);
}

TEST(EventLog, WrappedEntriesComeAsTwoRunsInOrder) {
    EventLog log = log_of(64);
    const std::uint64_t passed[] = {60};
    log.compact(passed);
    // Four old entries plus ten new ones make 14, and the new ones reuse slots freed by the
    // compaction, which is what splits the read in two.
    for (std::uint32_t k = 64; k < 74; ++k)
        log.push(numbered(k));
    std::uint64_t cursor = 60;
    const EventLog::Runs runs = log.read(cursor);
    ASSERT_EQ(runs.size(), 14u);
    EXPECT_FALSE(runs.second.empty());
    for (std::size_t k = 0; k < runs.size(); ++k)
        EXPECT_EQ(runs[k].param, 60 + k);
    // Growing a wrapped ring keeps the order too.
    for (std::uint32_t k = 74; k < 200; ++k)
        log.push(numbered(k));
    std::uint64_t from = 60;
    const std::vector<std::uint32_t> got = params_read(log, from);
    ASSERT_EQ(got.size(), 140u);
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], 60 + k);
    const std::uint64_t all[] = {200};
    log.compact(all);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(log.base(), 200u);
}

}  // namespace
