// Sealing every PDF file of a folder in one call; the result maps each file to its code.
#include <json/json.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"
#include "win32/win32.h"

namespace {

constexpr int kOutputTaken = -1010;

std::string FileResultsToJson(std::map<std::string, std::string> results) {
  // jsoncpp has no compact form of an empty object that reads "null": an empty run is null.
  if (results.empty()) return "null\n";
  Json::Value root(Json::objectValue);
  for (const auto& [path, code] : results) root[path] = code;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;  // paths go out as their bytes, not as \u escapes
  return Json::writeString(builder, root) + "\n";
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// (input path Base64, output path Base64) -> the worker's code.
using Worker = std::function<int(const std::string&, const std::string&)>;

// A private file removed with this object.
struct StagedName {
  std::string path;
  StagedName() {
    const std::string dir = vw::PrivateTempDir();
    if (!dir.empty()) path = vw::CreateUniqueFile(dir, "vmf", ".tmp");
  }
  ~StagedName() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// A file name is bytes on Linux. The workers read their paths as texts of the page, where
// bytes that are no UTF-8 are legacy text; a listed name must not be re-read that way. Such
// a file is sealed under private names, and only its own bytes name the input and output.
int SealByteNamed(const std::string& file, const std::string& target, const Worker& worker) {
  StagedName source, sealed;
  if (source.path.empty() || sealed.path.empty() || !filework::CopyFileReplacing(file, source.path))
    return kOutputTaken;
  const int code = worker(vemo_base64_encode(source.path), vemo_base64_encode(sealed.path));
  if (code != 0) return code;
  return filework::CopyFileReplacing(sealed.path, target) ? 0 : kOutputTaken;
}

std::string SealFolder(CTessarinCtrl& ctrl, const std::string& inputFilePathBase64,
                       const std::string& outputFilePathBase64, const Worker& worker) {
  if (inputFilePathBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "inputFileNameBase64 is empty");
    ctrl.m_lastErr.code = -1023;
    return {};
  }
  if (outputFilePathBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "outputFileNameBase64 is empty");
    ctrl.m_lastErr.code = -1016;
    return {};
  }
  const std::string input = DecodeBase64Text(inputFilePathBase64);
  const std::string output = DecodeBase64Text(outputFilePathBase64);
  ctrl.m_bKeepCert = 1;
  const bool inPlace = input == output;
  if (inPlace) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "input and output path is same");

  std::vector<std::string> files;
  if (!input.empty()) FindFilesRecursive(input, files, ".pdf");

  std::map<std::string, std::string> results;
  // Files of the same name in different sub-folders all map to one output file: only the
  // first may write it, the others would silently replace it.
  std::set<std::string> written;
  for (const std::string& file : files) {
    const std::string in = vemo_base64_encode(file);
    const std::string target = inPlace ? file : output + "/" + BaseName(file);
    int code = 0;
    if (!inPlace && !written.insert(target).second) {
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "output file %s is taken by an earlier file",
                     target.c_str());
      code = kOutputTaken;
    } else if (!vw::IsValidUtf8(file) || !vw::IsValidUtf8(target)) {
      code = SealByteNamed(file, target, worker);
    } else {
      code = worker(in, inPlace ? in : vemo_base64_encode(target));
    }
    results[file] = std::to_string(code);
  }
  std::string json = FileResultsToJson(std::move(results));
  ctrl.m_bKeepCert = 0;
  PDF_Client_ClearCertID_ForJS();
  return json;
}

}  // namespace

std::string CTessarinCtrl::MultiFileBatchSealByCoordinate(const std::string& inputFilePathBase64,
                                                          const std::string& outputFilePathBase64,
                                                          int32_t lStartPage, int32_t lEndPage, int32_t lPageNo,
                                                          float fPdfXPos, float fPdfYPos, int32_t lCoordinateType) {
  return SealFolder(*this, inputFilePathBase64, outputFilePathBase64, [&](const std::string& in, const std::string& out) {
    TESSARIN_METHOD_SCOPE("FileBatchSealByCoordinate");
    return FileBatchSealByCoordinate(in, out, lStartPage, lEndPage, lPageNo, fPdfXPos, fPdfYPos, lCoordinateType);
  });
}

std::string CTessarinCtrl::MultiFileSealByCoordinate(const std::string& inputFilePathBase64,
                                                     const std::string& outputFilePathBase64, int32_t lPageNo,
                                                     float fPdfXPos, float fPdfYPos, const std::string& bizNum) {
  return SealFolder(*this, inputFilePathBase64, outputFilePathBase64, [&](const std::string& in, const std::string& out) {
    TESSARIN_METHOD_SCOPE("FileSealByCoordinate");
    return FileSealByCoordinate(in, out, lPageNo, fPdfXPos, fPdfYPos, bizNum);
  });
}

std::string CTessarinCtrl::MultiFileSealByKeywords(const std::string& inputFilePathBase64,
                                                   const std::string& outputFilePathBase64,
                                                   const std::string& strKeywordBase64, int32_t lSearchType,
                                                   int32_t lMultiSeal) {
  return SealFolder(*this, inputFilePathBase64, outputFilePathBase64, [&](const std::string& in, const std::string& out) {
    TESSARIN_METHOD_SCOPE("FileSealByKeywords");
    return FileSealByKeywords(in, out, strKeywordBase64, lSearchType, lMultiSeal);
  });
}
