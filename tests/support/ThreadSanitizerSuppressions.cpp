// Compiled into the test programs of ThreadSanitizer builds only.
//
// ICU is not built with ThreadSanitizer: its one-time initialisation
// publishes shared data through atomics the sanitizer cannot see, so the C
// library calls ICU makes on that data look like races. Our own code around
// ICU is instrumented and stays checked. The list lives in the program
// rather than in a file named by TSAN_OPTIONS, because the tests' child
// processes inherit that variable and some run as a user who cannot read
// the checkout.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libicuuc.so\n"
           "called_from_lib:libicui18n.so\n"
           "race:libicuuc.so\n"
           "race:libicui18n.so\n";
}
