// Chooses the factory presets: walks a fixed sequence of seeds, builds each seed's random sound,
// renders a phrase through the engine and keeps the ones that sound (not silent, not clipping,
// no DC, finite), are no near-copy of one already kept and have a name of their own, until every
// flavour has its share. Writes the kept presets as text files, which the build embeds.
//
//   make-factory <repository root>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tessaplate-model/preset.hpp"
#include "zorta/factory.hpp"
#include "zorta/factory_review.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"

namespace fs = std::filesystem;
using namespace zorta;

namespace {

constexpr const char* VERDICTS[]{"keep", "not finite", "silent", "clipping", "DC"};

// Presets per flavour, 52 in all: the everyday sounds get one more.
constexpr std::size_t QUOTA[random::FLAVOUR_COUNT]{5, 5, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4};

// The fixed walk of candidate seeds: 25-bit steps of the golden ratio.
std::uint32_t candidate(std::uint32_t i) { return (0x1D2C3u + i * 0x9E3779B1u) & 0x1FFFFFFu; }

struct Kept {
    std::uint32_t seed;
    FactorySound sound;
    factory::Review review;
    std::string text;
};

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-factory <repository root>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path data = root / "zorta" / "data" / "factory";
    if (!fs::is_directory(root / "zorta")) {
        std::fprintf(stderr, "make-factory: %s is not the repository root\n", argv[1]);
        return 2;
    }

    std::vector<Kept> kept;
    std::size_t count[random::FLAVOUR_COUNT]{};
    std::set<std::string> names;
    std::size_t rejected = 0;
    for (std::uint32_t i = 0; kept.size() < FACTORY_COUNT; ++i) {
        const std::uint32_t seed = candidate(i);
        const std::size_t flavour = random::flavour_of(Seed{seed});
        if (count[flavour] >= QUOTA[flavour]) continue;

        FactorySound sound = factory_sound(Seed{seed});
        const std::string label = Seed{seed}.fmt() + " " + sound.category + " \"" + sound.name + "\"";
        if (names.count(sound.name) != 0) {
            std::printf("reject %s: name taken\n", label.c_str());
            ++rejected;
            continue;
        }
        const factory::Review review = factory::review(factory::render(sound.values));
        const factory::Verdict verdict = factory::judge(review);
        if (verdict != factory::Verdict::Keep) {
            std::printf("reject %s: %s (peak %.4f, clipped %.4f, dc %.4f)\n", label.c_str(),
                        VERDICTS[static_cast<int>(verdict)], review.peak, review.clipped, review.dc);
            ++rejected;
            continue;
        }
        const auto copy = std::find_if(kept.begin(), kept.end(),
                                       [&](const Kept& k) { return factory::near_copy(k.review, review); });
        if (copy != kept.end()) {
            std::printf("reject %s: sounds like \"%s\"\n", label.c_str(), copy->sound.name.c_str());
            ++rejected;
            continue;
        }
        std::string text = factory_text(sound);
        auto parsed = tessaplate_model::Preset::parse(text);
        if (!parsed || parsed->name != sound.name) {
            std::fprintf(stderr, "make-factory: %s does not read back: %s\n", label.c_str(), parsed.error().c_str());
            return 1;
        }
        std::printf("keep   %s: %s (peak %.3f, rms %.4f)\n", label.c_str(), sound.comment.c_str(), review.peak,
                    review.rms);
        names.insert(sound.name);
        ++count[flavour];
        kept.push_back({seed, std::move(sound), review, std::move(text)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        const std::size_t fa = random::flavour_of(Seed{a.seed}), fb = random::flavour_of(Seed{b.seed});
        return fa != fb ? fa < fb : a.sound.name < b.sound.name;
    });

    // Only preset files inside category folders are ours to replace.
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(data, ec)) {
        if (!folder.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(folder.path(), ec))
            if (file.path().extension() == ".preset") fs::remove(file.path(), ec);
        fs::remove(folder.path(), ec);  // only when empty
    }
    for (const Kept& k : kept) {
        const fs::path folder = data / k.sound.category;
        fs::create_directories(folder, ec);
        if (!write_file(folder / (k.sound.name + ".preset"), k.text)) {
            std::fprintf(stderr, "make-factory: cannot write %s\n", (folder / k.sound.name).c_str());
            return 1;
        }
    }
    std::printf("%zu presets kept, %zu candidates rejected\n", kept.size(), rejected);
    return 0;
}
