// The alert delegates of one connection. Broadcasts run on the main
// executor over a snapshot of the live delegates, in the order they were
// added.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/model/AlertDeliveryEvent.hpp"
#include "xpc/app/AlertStreamDelegate.hpp"
#include "xpc/app/WeakDelegateList.hpp"

namespace pellmark {

class AlertStreamDelegateRegistry {
public:
    bool add(const std::shared_ptr<AlertStreamDelegate>& delegate);
    void remove(const std::shared_ptr<AlertStreamDelegate>& delegate);
    std::vector<std::shared_ptr<AlertStreamDelegate>> getActiveDelegates();
    void broadcast(const std::vector<AlertDeliveryEvent>& alerts);

private:
    struct NoExtra {};
    WeakDelegateList<AlertStreamDelegate, NoExtra> delegates_;
};

} // namespace pellmark
