#pragma once

#include <functional>
#include <memory>

// Runs `changed` on the main thread when the system says that devices came or went: on
// Windows the device change messages every window gets. Nothing on Linux, where the
// folders that devices appear in are watched instead.
class DeviceWatch {
  public:
    explicit DeviceWatch(std::function<void()> changed);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

  private:
    struct Filter;
    std::unique_ptr<Filter> filter;
};
