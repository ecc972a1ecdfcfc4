#include "app/scripting/CBinder.h"

#include "app/base/CAppData.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/scripting/CScriptHost.h"
#include "lib/core/CEx.h"

CBinder::CBinder(std::string path, const NJIX::CVal& fixed)
    : m_path(std::move(path)), m_fixed(fixed.Clone())
{
}

CBinder::CBinder(const CBinder& other)
    : CBinderBase(other), m_path(other.m_path), m_fixed(other.m_fixed->Clone())
{
}

CBinder::~CBinder() = default;

NJIX::CVal* CBinder::Clone() const { return new CBinder(*this); }

void CBinder::Update()
{
  const NJIX::CRef root = CAppData::GetData();
  const bool exists = root->Exists(m_path);
  if (HasFixed()) {
    m_value = NJIX::CRef(exists && root->Get(m_path) == *m_fixed);
    return;
  }
  m_value = exists ? NJIX::CRef(root->Get(m_path).Clone()) : NJIX::CRef(NJIX::VT_NONE);
}

void CBinder::UIToData(const NJIX::CVal& value)
{
  auto* app = dynamic_cast<CScriptHost*>(&CAppData::Current());
  if (app == nullptr)
    JIX_CODE_EX("A binder writes through the application object, and there is none");
  // A fixed value is written by the control that turns it on; turning it off writes nothing.
  if (HasFixed() && value.GetType() == NJIX::VT_BOOL && !value.GetBool())
    return;
  const NJIX::CVal& written = HasFixed() ? *m_fixed : value;
  app->PostCommand(JIXID_CMD_SET,
                   CTaskDataTreeChangeParam(m_path, NJIX::CRef(written.Clone()), false, false), true);
}
