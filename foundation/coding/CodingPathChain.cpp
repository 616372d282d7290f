#include "foundation/coding/CodingPathChain.hpp"

#include <algorithm>
#include <string>

namespace pellmark {

namespace {

// What an array element is called in a coding path.
std::string indexComponent(std::size_t index) { return "Index " + std::to_string(index); }

} // namespace

CodingPathChain::CodingPathChain(CodingPath start) {
    if (!start.empty()) above_ = std::make_shared<const Link>(Link{nullptr, {}, std::move(start)});
}

CodingPathChain CodingPathChain::key(std::string_view key) const {
    const CodingPathChain above = shared();
    return CodingPathChain(above.above_, key);
}

CodingPathChain CodingPathChain::index(std::size_t index) const {
    const CodingPathChain above = shared();
    return CodingPathChain(above.above_, index);
}

CodingPathChain CodingPathChain::shared() const {
    if (std::holds_alternative<std::monostate>(last_)) return *this;
    return CodingPathChain(std::make_shared<const Link>(Link{above_, last_, {}}), {});
}

CodingPath CodingPathChain::path() const {
    CodingPath reversed;
    CodingPath start;
    const auto add = [&](const Step& step) {
        if (const auto* key = std::get_if<std::string_view>(&step)) reversed.emplace_back(*key);
        if (const auto* index = std::get_if<std::size_t>(&step)) reversed.push_back(indexComponent(*index));
    };
    add(last_);
    for (const Link* link = above_.get(); link; link = link->above.get()) {
        add(link->step);
        if (!link->start.empty()) start = link->start;
    }
    std::reverse(reversed.begin(), reversed.end());
    start.insert(start.end(), reversed.begin(), reversed.end());
    return start;
}

} // namespace pellmark
