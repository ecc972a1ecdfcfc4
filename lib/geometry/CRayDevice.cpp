#include "lib/geometry/CRayDevice.h"

#include "lib/core/CEx.h"

#include <embree3/rtcore.h>

#include <mutex>
#include <utility>

namespace NJIX {

namespace {

// The tracer reports its errors per thread; its callback runs on the thread whose call failed,
// so the detail text waits here for that thread's next check.
thread_local std::string t_lastErrorDetail;

// The process-wide device and its guard (the library's Init may race with a first Shared).
std::mutex& SharedMutex()
{
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<CRayDevice>& SharedDevice()
{
  static std::unique_ptr<CRayDevice> device;
  return device;
}

void RecordError(void* /*userPtr*/, RTCError /*code*/, const char* text) {
  t_lastErrorDetail = text != nullptr ? text : "";
}

std::string ErrorName(RTCError code) {
  switch (code) {
  case RTC_ERROR_NONE: return "no error";
  case RTC_ERROR_INVALID_ARGUMENT: return "invalid argument";
  case RTC_ERROR_INVALID_OPERATION: return "invalid operation";
  case RTC_ERROR_OUT_OF_MEMORY: return "out of memory";
  case RTC_ERROR_UNSUPPORTED_CPU: return "this processor is not supported";
  case RTC_ERROR_CANCELLED: return "cancelled";
  case RTC_ERROR_UNKNOWN: break;
  }
  return "unknown error";
}

} // namespace

void CRayDevice::CReleaseDevice::operator()(RTCDeviceTy* device) const { rtcReleaseDevice(device); }

CRayDevice::CRayDevice(const std::string& config) {
  // The error state of a failed creation is kept under the null device.
  rtcGetDeviceError(nullptr);
  m_device.reset(rtcNewDevice(config.empty() ? nullptr : config.c_str()));
  if (!m_device) {
    throw CEx("The ray tracer could not start with the configuration '" + config +
              "': " + ErrorName(rtcGetDeviceError(nullptr)) + ".");
  }
  rtcSetDeviceErrorFunction(m_device.get(), &RecordError, nullptr);
}

CRayDevice::~CRayDevice() = default;
CRayDevice::CRayDevice(CRayDevice&&) noexcept = default;
CRayDevice& CRayDevice::operator=(CRayDevice&&) noexcept = default;

void CRayDevice::ThrowOnError(const std::string& step) const {
  const RTCError code = rtcGetDeviceError(m_device.get());
  std::string detail = std::exchange(t_lastErrorDetail, std::string());
  if (code == RTC_ERROR_NONE) return;
  std::string message = "Ray tracing failed while " + step + ": " + ErrorName(code);
  if (!detail.empty()) message += " (" + detail + ")";
  throw CEx(message + ".");
}

const CRayDevice& CRayDevice::Shared()
{
  const std::lock_guard<std::mutex> lock(SharedMutex());
  if (!SharedDevice())
    SharedDevice() = std::make_unique<CRayDevice>();
  return *SharedDevice();
}

void CRayDevice::ReleaseShared()
{
  const std::lock_guard<std::mutex> lock(SharedMutex());
  SharedDevice().reset();
}

}
