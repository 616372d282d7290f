// Compiled into the test programs of ThreadSanitizer builds only.
//
// ICU is not built with ThreadSanitizer: its one-time initialisation
// publishes shared data through atomics the sanitizer cannot see, so the C
// library calls ICU makes on that data look like races. Our own code around
// ICU is instrumented and stays checked. The list lives in the program
// rather than in a file named by TSAN_OPTIONS, because the tests' child
// processes inherit that variable and some run as a user who cannot read
// the checkout.
//
// libstdc++ is not instrumented either: an exception_ptr's reference count
// is an atomic the sanitizer cannot see, so an error handed from one thread
// to another (a failed request's DaemonError, delivered on the main
// executor) looks freed by one thread while another read it. Only the
// release of the count is excused; the code on both sides stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libicuuc.so\n"
           "called_from_lib:libicui18n.so\n"
           "race:libicuuc.so\n"
           "race:libicui18n.so\n"
           "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
