// make-art ART_DIR [DOCS_DIR]: writes every faceplate, page and skin PNG into ART_DIR and, when
// given, the contact sheets of the skin frames into DOCS_DIR.
#include <cstdio>
#include <exception>
#include <string>

#include "art.hpp"
#include "docs.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-art ART_DIR [DOCS_DIR]\n");
        return 2;
    }
    try {
        std::string error;
        if (!make_art::write_all(argv[1], error)) {
            std::fprintf(stderr, "make-art: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %zu images into %s\n", make_art::outputs().size(), argv[1]);
        if (argc == 3) {
            if (!make_art::write_docs(argv[2], error)) {
                std::fprintf(stderr, "make-art: %s\n", error.c_str());
                return 1;
            }
            std::printf("wrote the contact sheets into %s\n", argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-art: %s\n", e.what());
        return 1;
    }
    return 0;
}
