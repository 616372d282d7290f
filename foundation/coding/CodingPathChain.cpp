/*
 * Builds a decoder's path by copying a small in-place array of steps; when it is full, it moves
 * those steps into a shared link that deeper chains point to. path() walks the links upward and
 * spells the steps out top-down.
 */
#include "foundation/coding/CodingPathChain.hpp"

#include <string>
#include <vector>

namespace pellmark {

CodingPathChain::CodingPathChain(CodingPath start) {
    // An empty start adds no link, so the chain is the same as the default top of the tree.
    if (!start.empty()) above_ = std::make_shared<const Link>(Link{nullptr, {}, std::move(start)});
}

CodingPathChain CodingPathChain::key(std::string_view key) const {
    // Any text, the empty one too, is a key and not an index.
    return down(Step{key.empty() ? "" : key.data(), key.size()});
}

CodingPathChain CodingPathChain::index(std::size_t index) const { return down(Step{nullptr, index}); }

CodingPathChain CodingPathChain::down(Step step) const {
    CodingPathChain below = *this;
    // With four steps in place, a fifth moves those four into a new link shared by every chain
    // below, and becomes the first step in place.
    if (below.last_.count == stepsInPlace) {
        below.above_ = std::make_shared<const Link>(Link{above_, last_, {}});
        below.last_.count = 0;
    }
    below.last_.steps[below.last_.count++] = step;
    return below;
}

CodingPath CodingPathChain::path() const {
    // Links from the bottom up, then spelled out from the top down.
    std::vector<const Steps*> stepsUpwards = {&last_};
    CodingPath path;
    for (const Link* link = above_.get(); link; link = link->above.get()) {
        stepsUpwards.push_back(&link->steps);
        // Only the top link can carry a start, since links made by down() leave it empty.
        if (!link->start.empty()) path = link->start;
    }
    for (auto steps = stepsUpwards.rbegin(); steps != stepsUpwards.rend(); ++steps) {
        for (std::size_t i = 0; i < (*steps)->count; ++i) {
            const Step& step = (*steps)->steps[i];
            if (step.key) {
                path.emplace_back(step.key, step.sizeOrIndex);
            } else {
                path.push_back("Index " + std::to_string(step.sizeOrIndex));
            }
        }
    }
    return path;
}

} // namespace pellmark
