// SPDX-License-Identifier: MIT
// The link when the relay's class is not registered with the bus: every
// failure comes back as a result, and the engine works on without the link.
#include "engine/relay_object.h"
#include "engine_test_support.h"
#include "platform/automation/error.h"

namespace {

using namespace engine_test;
using engine::CreateMemoryMappedFile;

class NoRelayTest : public EngineTest {};

TEST_F(NoRelayTest, OpenSendDataFailsWithANumberThatHasAText) {
  CreateMemoryMappedFile mm;
  std::int32_t error = 0;
  EXPECT_FALSE(mm.OpenSendData(error));
  EXPECT_EQ(error, automation::hresult::REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(engine::SystemErrorText(static_cast<kernel32::DWORD>(error)).empty());
  EXPECT_TRUE(engine::RelayObject().IsEmpty());

  std::u16string sendError;
  EXPECT_FALSE(mm.SendDataMsgServer(u"START", sendError));
  EXPECT_FALSE(sendError.empty());

  EXPECT_TRUE(mm.CloseSendData(error));
  EXPECT_EQ(error, 0);
}

TEST_F(NoRelayTest, WithoutALinkTheEngineOpensWritesAndClosesWithoutPausing) {
  engine::PlatformId = 1;
  CreateMemoryMappedFile mm;
  SetDefaultRequest(mm);
  std::u16string permanent;
  std::u16string name = UniqueMappingName();
  ASSERT_TRUE(mm.OpenMMFile(2, permanent, name));
  std::u16string text = u"no relay";
  EXPECT_TRUE(mm.WriteMMFile(text));
  EXPECT_TRUE(NoError(mm));
  RecordedPauses recorded;
  EXPECT_TRUE(mm.CloseMMFile());
  EXPECT_TRUE(NoError(mm));
  EXPECT_TRUE(recorded.pauses.empty()) << "no pause after a CLOSE that was not sent";
}

} // namespace
