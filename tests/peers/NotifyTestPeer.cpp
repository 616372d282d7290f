// The other process of the notification tests.
//   notify_test_peer post DIRECTORY NAME   posts NAME; exit 0 when posted,
//                                          3 when not permitted, 4 on other errors
#include <cstdio>
#include <cstring>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/notify/RealNotificationCenter.hpp"

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "post") != 0) {
        std::fprintf(stderr, "usage: notify_test_peer post DIRECTORY NAME\n");
        return 2;
    }
    pellmark::EventLoop loop;
    pellmark::RealNotificationCenter center(loop, argv[2]);
    try {
        center.post(argv[3]);
    } catch (const pellmark::NotifyError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return std::strstr(error.what(), "Not permitted") != nullptr ? 3 : 4;
    }
    return 0;
}
