#!/usr/bin/env bash
# Fails when clang-format would change any C or C++ source the repository tracks, and shows how.
# The CMake .in templates are left alone: their @NAME@ placeholders are not C++.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.inl' '*.c')
clang-format --dry-run --Werror "${files[@]}"
