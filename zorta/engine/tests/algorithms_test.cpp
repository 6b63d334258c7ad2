/*
 * Checks the algorithm table in four ways: against a separately written text listing, against
 * structural rules, byte for byte on two records, and through the mapping from a stored byte to an
 * index. parse_listing turns the text into one Listed per algorithm, in order, and the first test
 * compares these with the table. The other tests read the table or its lookup functions directly.
 */
#include "zorta-engine/algorithms.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace zorta_engine;

namespace {

// Operators are numbered from 1, and carriers sets bit op - 1 for each one: carriers 1 and 3 give
// 0x05.
struct Listed {
    std::vector<std::pair<int, int>> edges;
    unsigned carriers = 0;
    int fb_source = 0;
    int fb_target = 0;
};

// The editor's independent listing of the algorithm table, in its own compact form.
// "as N with fb a>b" repeats algorithm N's edges and carriers.
const char* const EDITOR_LISTING =
    "1: 2>1 4>3 5>4 6>5, carriers 1 3, fb 6>6; 2: as 1 with fb 2>2; 3: 2>1 3>2 5>4 6>5, carriers 1 4, fb "
    "6>6; "
    "4: as 3 with fb 4>6; 5: 2>1 4>3 6>5, carriers 1 3 5, fb 6>6; 6: as 5 with fb 5>6; "
    "7: 2>1 4>3 5>3 6>5, carriers 1 3, fb 6>6; 8: as 7 with fb 4>4; 9: as 7 with fb 2>2; "
    "10: 2>1 3>2 5>4 6>4, carriers 1 4, fb 3>3; 11: as 10 with fb 6>6; 12: 2>1 4>3 5>3 6>3, carriers 1 3, fb "
    "2>2; "
    "13: as 12 with fb 6>6; 14: 2>1 4>3 5>4 6>4, carriers 1 3, fb 6>6; 15: as 14 with fb 2>2; "
    "16: 2>1 3>1 4>3 5>3 6>5, carrier 1, fb 6>6; 17: as 16 with fb 2>2; 18: 2>1 3>1 4>3 5>4 6>4, carrier 1, "
    "fb 3>3; "
    "19: 2>1 3>2 6>4 6>5, carriers 1 4 5, fb 6>6; 20: 3>1 3>2 5>4 6>4, carriers 1 2 4, fb 3>3; "
    "21: 3>1 3>2 6>4 6>5, carriers 1 2 4 5, fb 6>6; 22: 2>1 6>3 6>4 6>5, carriers 1 3 4 5, fb 6>6; "
    "23: 3>2 6>4 6>5, carriers 1 2 4 5, fb 6>6; 24: 6>3 6>4 6>5, carriers 1 2 3 4 5, fb 6>6; "
    "25: 6>4 6>5, carriers 1 2 3 4 5, fb 6>6; 26: 3>2 5>4 6>4, carriers 1 2 4, fb 6>6; 27: as 26 with fb "
    "3>3; "
    "28: 2>1 4>3 5>4, carriers 1 3 6, fb 5>5; 29: 4>3 6>5, carriers 1 2 3 5, fb 6>6; "
    "30: 4>3 5>4, carriers 1 2 3 6, fb 5>5; 31: 6>5, carriers 1 2 3 4 5, fb 6>6; "
    "32: no edges, all six operators carriers, fb 6>6";

// Reads "6>5" as {6, 5}, source first. A side that does not start with a number makes std::stoi
// throw, which fails the test.
std::pair<int, int> parse_pair(const std::string& t) {
    auto gt = t.find('>');
    return {std::stoi(t.substr(0, gt)), std::stoi(t.substr(gt + 1))};
}

std::vector<Listed> parse_listing() {
    std::vector<Listed> out;
    std::string all = EDITOR_LISTING;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find(';', pos);
        // The last entry has no semicolon after it; it runs to the end of the text, and pos then
        // passes the size and ends the loop.
        if (end == std::string::npos)
            end = all.size();
        std::string entry = all.substr(pos, end - pos);
        pos = end + 1;
        std::istringstream in(entry);
        std::string word;
        in >> word;  // "N:"
        Listed l;
        std::string rest;
        std::getline(in, rest);
        // Extraction stopped at the space after "N:", so rest still begins with that space.
        if (rest.find(" as ") == 0) {
            std::istringstream r(rest);
            std::string as, with, fb, pair;
            int n = 0;
            r >> as >> n >> with >> fb >> pair;
            // Copies an entry parsed earlier, so a listing may only refer backwards; at() throws
            // otherwise. Entry 17, "as 16", takes out[15] and replaces just its feedback pair.
            l = out.at(static_cast<std::size_t>(n - 1));
            auto p = parse_pair(pair);
            l.fb_source = p.first;
            l.fb_target = p.second;
        } else if (rest.find("no edges") != std::string::npos) {
            // Has to be caught before the general form, whose edge parser would throw on the word
            // "no".
            l.carriers = 0x3F;
            auto p = parse_pair(rest.substr(rest.rfind(' ') + 1));
            l.fb_source = p.first;
            l.fb_target = p.second;
        } else {
            // The first comma ends the edges and the second ends the carriers. Entry 5 yields
            // edges 2>1, 4>3, 6>5 and carriers 1, 3, 5, which is 0x15.
            std::size_t c1 = rest.find(','), c2 = rest.find(',', c1 + 1);
            std::istringstream e(rest.substr(0, c1));
            while (e >> word)
                l.edges.push_back(parse_pair(word));
            std::istringstream c(rest.substr(c1 + 1, c2 - c1 - 1));
            c >> word;  // "carriers" / "carrier"
            int op = 0;
            while (c >> op)
                l.carriers |= 1u << (op - 1);
            auto p = parse_pair(rest.substr(rest.rfind(' ') + 1));
            l.fb_source = p.first;
            l.fb_target = p.second;
        }
        out.push_back(l);
    }
    return out;
}

}  // namespace

TEST(Algorithms, AgreeWithTheEditorsListing) {
    auto listed = parse_listing();
    // Fatal on a mismatch, because the loop below indexes listed by algorithm.
    ASSERT_EQ(listed.size(), ALGORITHM_COUNT);
    for (std::size_t a = 0; a < ALGORITHM_COUNT; ++a) {
        SCOPED_TRACE("algorithm " + std::to_string(a + 1));
        const AlgoShape& s = ALGORITHMS[a];
        ASSERT_EQ(s.edge_count, listed[a].edges.size());
        // Edges are compared slot by slot, so their order counts too, and unused slots must be
        // zero.
        for (std::size_t e = 0; e < MAX_EDGES; ++e) {
            if (e < s.edge_count) {
                EXPECT_EQ(s.edges[e][0], listed[a].edges[e].first);
                EXPECT_EQ(s.edges[e][1], listed[a].edges[e].second);
            } else {
                EXPECT_EQ(s.edges[e][0], 0);
                EXPECT_EQ(s.edges[e][1], 0);
            }
        }
        EXPECT_EQ(s.carriers, listed[a].carriers);
        EXPECT_EQ(s.feedback_source, listed[a].fb_source);
        EXPECT_EQ(s.feedback_target, listed[a].fb_target);
    }
}

TEST(Algorithms, StructuralFacts) {
    std::set<std::vector<uint8_t>> routings;
    for (std::size_t a = 0; a < ALGORITHM_COUNT; ++a) {
        SCOPED_TRACE("algorithm " + std::to_string(a + 1));
        const AlgoShape& s = ALGORITHMS[a];
        EXPECT_TRUE(s.is_carrier(1));
        EXPECT_EQ(s.carriers & 0xC0, 0);
        unsigned sources = 0;
        for (unsigned e = 0; e < s.edge_count; ++e) {
            // With every edge running downwards, ordinary edges cannot form a loop; only feedback
            // can.
            EXPECT_LT(s.edges[e][1], s.edges[e][0]) << "a target is lower than its source";
            sources |= 1u << (s.edges[e][0] - 1);
        }
        EXPECT_EQ(sources & s.carriers, 0u) << "a carrier is never a source";
        // Together with the check above, this splits the six operators exactly in two. Algorithm 5
        // has sources 2, 4, 6 (0x2A) and carriers 1, 3, 5 (0x15), which add up to 0x3F.
        EXPECT_EQ((sources | s.carriers), 0x3Fu) << "every operator is heard or modulates";
        bool self = s.feedback_source == s.feedback_target;
        EXPECT_EQ(self, a + 1 != 4 && a + 1 != 6);
        // The key holds the ten edge bytes and the carriers but no feedback, so algorithms 1 and 2
        // share one. Ten of the 32 listed entries repeat another with different feedback, which
        // leaves 22.
        std::vector<uint8_t> key(reinterpret_cast<const uint8_t*>(s.edges),
                                 reinterpret_cast<const uint8_t*>(s.edges) + 10);
        key.push_back(s.carriers);
        routings.insert(key);
    }
    EXPECT_EQ(routings.size(), 22u);
    EXPECT_EQ(ALGORITHMS[3].feedback_source, 4);
    EXPECT_EQ(ALGORITHMS[3].feedback_target, 6);
    EXPECT_EQ(ALGORITHMS[5].feedback_source, 5);
    EXPECT_EQ(ALGORITHMS[5].feedback_target, 6);
}

TEST(Algorithms, RecordBytesAsStored) {
    // Spot-check the 14-byte layout on two records.
    const uint8_t algo16[14] = {2, 1, 3, 1, 4, 3, 5, 3, 6, 5, 5, 0x01, 6, 6};
    // The bytes are five edge pairs, edge count, carriers, feedback source and feedback target.
    // Here four edges leave the fifth pair zero, 0x09 marks carriers 1 and 4, and the feedback
    // runs 4>6.
    const uint8_t algo4[14] = {2, 1, 3, 2, 5, 4, 6, 5, 0, 0, 4, 0x09, 4, 6};
    EXPECT_EQ(std::memcmp(&ALGORITHMS[15], algo16, 14), 0);
    EXPECT_EQ(std::memcmp(&ALGORITHMS[3], algo4, 14), 0);
}

TEST(Algorithms, ByteMapsIntoRange) {
    struct Case {
        uint8_t byte;
        std::size_t index;
    } cases[] = {{0, 0}, {1, 0}, {5, 4}, {32, 31}, {33, 31}, {40, 31}, {255, 31}};
    for (auto c : cases)
        EXPECT_EQ(algo_index(c.byte), c.index) << int(c.byte);
    // The shape lookup clamps in the same way: 40 lands on algorithm 32, where all six operators
    // are carriers.
    EXPECT_EQ(algo_shape(40).carriers, 0x3F);
}
