// The answer of one pattern test. A user's regular expression may run out
// of its time limit, and then nothing is known: callers that decide access
// must say what an unknown answer means to them instead of reading it as
// "no match" (which would let a deny rule silently stop applying).
#pragma once

namespace pellmark {

enum class MatchOutcome { noMatch, match, timedOut };

} // namespace pellmark
