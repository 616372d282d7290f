// Proposes one glob for a set of absolute paths: the path itself when there
// is only one, otherwise the deepest common directory followed by "/*" or
// "/**". The daemon's pattern aggregator names one process's accesses with
// it.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace pellmark::SmallestCoveringGlob {

class Result {
public:
    enum class Case { exactPath, glob, invalidPath, noCommonPrefix, empty };

    static Result exactPath(std::string path) { return {Case::exactPath, std::move(path)}; }
    static Result glob(std::string glob) { return {Case::glob, std::move(glob)}; }
    static Result invalidPath(std::string path) { return {Case::invalidPath, std::move(path)}; }
    // Declared for callers; neither operation produces it.
    static Result noCommonPrefix() { return {Case::noCommonPrefix, {}}; }
    static Result empty() { return {Case::empty, {}}; }

    Case resultCase() const { return case_; }
    // The path or glob; empty for the cases without one.
    const std::string& text() const { return text_; }

    bool operator==(const Result&) const = default;

private:
    Result(Case resultCase, std::string text) : case_(resultCase), text_(std::move(text)) {}

    Case case_;
    std::string text_;
};

// Normalises every path first (PathNormalizer::normalize).
Result compute(const std::vector<std::string>& paths);

// The paths as given, already normalised.
Result computePreNormalized(const std::vector<std::string>& paths);

} // namespace pellmark::SmallestCoveringGlob
