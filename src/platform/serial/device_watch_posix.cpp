/*
 * An inert watch that drops the callback and installs nothing.
 */
#include "platform/serial/device_watch.h"

struct DeviceWatch::Filter {};

DeviceWatch::DeviceWatch(std::function<void()>) {}

DeviceWatch::~DeviceWatch() = default;
