#pragma once

#include <string>

namespace NJIX {

// Outcome of an import or export: a code and, for a failure, a message in our own words.
class FbxStatus {
public:
  enum EStatusCode {
    eSuccess = 0,
    eFailure = 1,
    eInsufficientMemory = 2,
    eInvalidParameter = 3,
    eIndexOutOfRange = 4,
    ePasswordError = 5,
    eInvalidFileVersion = 6,
    eInvalidFile = 7,
    eSceneCheckFail = 8,
  };

  EStatusCode GetCode() const { return m_Code; }
  const std::string& GetErrorString() const { return m_Message; }
  bool Error() const { return m_Code != eSuccess; }
  void SetCode(EStatusCode code, std::string message = "") {
    m_Code = code;
    m_Message = std::move(message);
  }
  void Clear() { SetCode(eSuccess); }

private:
  EStatusCode m_Code = eSuccess;
  std::string m_Message;
};

} // namespace NJIX
