#include "foundation/coding/CodingPathChain.hpp"

#include <string>
#include <vector>

namespace pellmark {

CodingPathChain::CodingPathChain(CodingPath start) {
    if (!start.empty()) above_ = std::make_shared<const Link>(Link{nullptr, {}, std::move(start)});
}

CodingPathChain CodingPathChain::key(std::string_view key) const { return down(key); }

CodingPathChain CodingPathChain::index(std::size_t index) const { return down(index); }

CodingPathChain CodingPathChain::down(Step step) const {
    CodingPathChain below = *this;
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
        if (!link->start.empty()) path = link->start;
    }
    for (auto steps = stepsUpwards.rbegin(); steps != stepsUpwards.rend(); ++steps) {
        for (std::size_t i = 0; i < (*steps)->count; ++i) {
            const Step& step = (*steps)->steps[i];
            if (const auto* key = std::get_if<std::string_view>(&step)) {
                path.emplace_back(*key);
            } else {
                path.push_back("Index " + std::to_string(std::get<std::size_t>(step)));
            }
        }
    }
    return path;
}

} // namespace pellmark
