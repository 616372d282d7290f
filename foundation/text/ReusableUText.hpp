// UTF-8 text opened for ICU's iterators and matchers without a heap
// allocation per text. Opening a UText allocates its reader's buffers; one
// that is opened again on new text keeps them. Keep one per thread (and per
// user, so that two users never reopen each other's text mid-walk).
#pragma once

#include <unicode/utext.h>

#include <string_view>

namespace pellmark {

class ReusableUText {
public:
    ReusableUText() = default;
    ReusableUText(const ReusableUText&) = delete;
    ReusableUText& operator=(const ReusableUText&) = delete;
    ~ReusableUText() { utext_close(&text_); }

    // The UText reading `text`, valid until the next call; it refers to the
    // bytes of `text`, which must outlive its use.
    UText* open(std::string_view text);

private:
    UText text_ = UTEXT_INITIALIZER;
};

} // namespace pellmark
