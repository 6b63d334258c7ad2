/*
 * Checks the two word lists and the generator that joins one word from each into a name. Since a
 * name follows from the seed through positions in the lists, the tests fix the lists' form, their
 * first and last words, a few seeds with their names, and the number and order of random draws.
 * Changing a list, the generator or the draw order gives old seeds new names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "tessaplate/random.hpp"
#include "tessaplate/random_names.hpp"

using tessaplate::random::Rng;
using tessaplate::random::Seed;
namespace names = tessaplate::random::names;

namespace {

template <std::size_t N>
void expect_word_list(const std::array<std::string_view, N>& list) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view w = list[i];
        SCOPED_TRACE(std::string(w));
        EXPECT_GE(w.size(), 3u);
        EXPECT_LE(w.size(), 9u);
        // Ends the check of this list before w[0] would read from an empty word.
        ASSERT_FALSE(w.empty());
        EXPECT_TRUE(w[0] >= 'A' && w[0] <= 'Z');
        for (std::size_t k = 1; k < w.size(); ++k)
            EXPECT_TRUE(w[k] >= 'a' && w[k] <= 'z');
        if (i > 0) {
            // Strictly less, so one comparison catches both a wrong order and a repeated word.
            EXPECT_LT(list[i - 1], w) << "out of order or duplicate";
        }
    }
}

}  // namespace

TEST(Names, WordListsHaveTheirFormAndAnchors) {
    expect_word_list(names::ADJECTIVES);
    expect_word_list(names::NOUNS);
    const std::string_view adjective_ends[]{"Absent", "Abstruse", "Acerb", "Achy",    "Acrid",
                                            "Young",  "Yummy",    "Zany",  "Zealous", "Zesty"};
    const std::string_view noun_ends[]{"Apron",  "Armchair", "Artichoke", "Attic", "Bagel",
                                       "Walnut", "Whisk",    "Windmill",  "Wok",   "Zipper"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(names::ADJECTIVES[i], adjective_ends[i]);
        // Counts from the back: i = 0 is the fifth word from the end and i = 4 the last one.
        EXPECT_EQ(names::ADJECTIVES[names::ADJECTIVE_COUNT - 5 + i], adjective_ends[5 + i]);
        EXPECT_EQ(names::NOUNS[i], noun_ends[i]);
        EXPECT_EQ(names::NOUNS[names::NOUN_COUNT - 5 + i], noun_ends[5 + i]);
    }
}

// A name is read as a phrase: two harmless words can still make a slur or a crude joke together.
TEST(Names, NoPairReadsAsAnInsult) {
    struct Pair {
        std::string_view adjective, noun;
    };
    const Pair never[]{{"White", "Cracker"}, {"Cocky", "Sausage"}};
    auto has = [](const auto& list, std::string_view w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    for (const Pair& p : never)
        EXPECT_FALSE(has(names::ADJECTIVES, p.adjective) && has(names::NOUNS, p.noun))
            << p.adjective << " " << p.noun;
}

TEST(Names, SeedsNameTheAnchorWords) {
    struct Case {
        std::uint32_t seed;
        const char* name;
    };
    // "Absent" and "Armchair" are at positions 0 and 1 of their lists, so seed 14967 must draw 0
    // and then 1. Inserting or removing words can shift these results even when the named words
    // remain.
    const Case cases[]{{3716, "Young Armchair"}, {5176, "Young Zipper"},  {6059, "Achy Attic"},
                       {7435, "Acerb Zipper"},   {14694, "Young Walnut"}, {14967, "Absent Armchair"}};
    for (const Case& c : cases) {
        Rng rng = Seed{c.seed}.rng();
        EXPECT_EQ(names::name(rng), c.name) << c.seed;
    }
}

TEST(Names, TwoDrawsPerNameAdjectiveFirst) {
    Rng rng = Seed{42}.rng();
    for (int i = 0; i < 200; ++i) {
        // A copy draws ahead, so the expected words are known while `rng` itself has not moved.
        Rng peek = rng;
        const auto adjective = names::ADJECTIVES[peek.below(names::ADJECTIVE_COUNT)];
        const auto noun = names::NOUNS[peek.below(names::NOUN_COUNT)];
        Rng two_on = rng;
        two_on.next();
        two_on.next();
        const std::string n = names::name(rng);
        // Equal states show that a name uses up exactly two draws, so whatever is drawn after a
        // name stays predictable.
        EXPECT_EQ(rng.state(), two_on.state());
        EXPECT_EQ(n, std::string(adjective) + " " + std::string(noun));
        // Two words of at most 9 letters and the space make 9 + 1 + 9 = 19.
        EXPECT_LE(n.size(), 19u);
    }
}
