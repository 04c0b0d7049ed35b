// The object's life and its four properties.
#include "sealapi.h"

#include "orbisk/orbisk.h"

#include "Util/vemo_util.h"

#include <mutex>

namespace corvane {

namespace {
std::mutex g_kernelMutex;
int g_liveObjects = 0;
}  // namespace

// The kernel's start and stop are process-wide: a stop while another object lives would log
// the device out under that object, so only the first object starts it and the last stops it.
void KernelAcquire() {
  std::lock_guard<std::mutex> lock(g_kernelMutex);
  if (g_liveObjects++ == 0) (void)PDF_Client_Init();
}

void KernelRelease() {
  std::lock_guard<std::mutex> lock(g_kernelMutex);
  if (g_liveObjects > 0 && --g_liveObjects == 0) (void)PDF_Client_UnInit();
}

int LiveObjects() {
  std::lock_guard<std::mutex> lock(g_kernelMutex);
  return g_liveObjects;
}

SealApiCore::SealApiCore() { KernelAcquire(); }
SealApiCore::~SealApiCore() { KernelRelease(); }

std::u16string SealApiCore::FileName() const { return vemo_s2ws(fileName_); }
void SealApiCore::SetFileName(std::u16string_view value) { fileName_ = vemo_ws2s(value); }
std::u16string SealApiCore::FileBuffer() const { return vemo_s2ws(fileBuffer_); }
void SealApiCore::SetFileBuffer(std::u16string_view value) { fileBuffer_ = vemo_ws2s(value); }
std::u16string SealApiCore::CertInfo() const { return vemo_s2ws(certInfo_); }
void SealApiCore::SetCertInfo(std::u16string_view value) { certInfo_ = vemo_ws2s(value); }
std::u16string SealApiCore::DragSealPic() const { return dragSealPic_; }
void SealApiCore::SetDragSealPic(std::u16string_view value) { dragSealPic_.assign(value); }

}  // namespace corvane
