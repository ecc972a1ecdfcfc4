#pragma once

#include <memory>
#include <string>

// The tracer's opaque handle types, so that users of this header need not see the tracer's own.
struct RTCDeviceTy;

namespace NJIX {

// The ray tracer's device: its thread pool, ISA choice and memory. Create one for the process
// (the library object holds it) and build every ray-tracing scene on it. The tracer starts its
// own worker threads, which it uses while it builds a scene. A scene keeps its device alive, so
// the device may go before the scenes made on it. Movable, not copyable; a moved-from device is
// empty and only good for destruction or assignment.
class CRayDevice {
public:
  // --- construction
  // A device with the tracer's configuration string: empty means the tracer's defaults (all
  // hardware threads); "threads=1" keeps it to the calling thread. Throws CEx when the tracer
  // refuses the configuration or cannot run on this processor.
  explicit CRayDevice(const std::string& config = {});
  ~CRayDevice();
  CRayDevice(CRayDevice&&) noexcept;
  CRayDevice& operator=(CRayDevice&&) noexcept;
  CRayDevice(const CRayDevice&) = delete;
  CRayDevice& operator=(const CRayDevice&) = delete;

  // --- queries
  // False only after a move.
  bool IsValid() const { return m_device != nullptr; }
  // The tracer's handle; null after a move. Not owned by the caller.
  RTCDeviceTy* GetHandle() const { return m_device.get(); }

  // --- the process-wide device
  // The one device of the process, made at the first call (the library object's Init, or the first
  // scene built), kept until ReleaseShared. Thread-safe.
  static const CRayDevice& Shared();
  // Frees the process-wide device; the next Shared makes a new one. Scenes keep theirs alive.
  static void ReleaseShared();

  // --- errors
  // Throws CEx naming the step that failed when the tracer recorded an error on this device
  // for the calling thread since the last check (the check clears it); does nothing otherwise.
  void ThrowOnError(const std::string& step) const;

private:
  struct CReleaseDevice {
    void operator()(RTCDeviceTy* device) const;
  };
  std::unique_ptr<RTCDeviceTy, CReleaseDevice> m_device;
};

}
