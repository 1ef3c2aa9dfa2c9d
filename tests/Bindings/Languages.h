#pragma once

#include "support/JSLanguage.h"
#include "support/LuaLanguage.h"
#include "support/SqLanguage.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane3D
{

// A harness made for the language the test runs in.
template <typename THarness>
class TInEveryLanguage : public THarness, public ::testing::WithParamInterface<const SScriptLanguage*>
{
protected:
    TInEveryLanguage() : THarness(*GetParam()) {}
};

// Every binding, for INSTANTIATE_TEST_SUITE_P; the tests are named after the language.
inline auto AllLanguages()
{
    return ::testing::Values(&g_LuaLanguage, &g_JSLanguage, &g_SqLanguage);
}

inline std::string LanguageName(const ::testing::TestParamInfo<const SScriptLanguage*>& info)
{
    return info.param->m_szName;
}

} // namespace Orvane3D
