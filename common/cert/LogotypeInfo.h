// The logotype record: the picture and file hash that the certificate environment reads out
// of a certificate's logotype extension (1.3.6.1.5.5.7.1.12) as JSON:
//   {"subjectlogo": {"meidatype": "image/png", "uri": [{"image": "<Base64>"}]},
//    "otherlogos": [{"digests": [{"digest_alg": "SHA256", "digest": "<Base64>"}]}]}
// Only the first element of each array is read. "meidatype" is spelled so by the writers.
#pragma once

#include <json/value.h>

#include <string>

struct LogotypeInfo {
  std::string meidatype;
  std::string image;       // Base64 of the picture
  std::string digest_alg;
  std::string digest;      // Base64 of the hash
  bool fromJson(const Json::Value& root);
};
