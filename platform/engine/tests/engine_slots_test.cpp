// Slot order of the engine interfaces, read from member pointers.
#include <gtest/gtest.h>

#include "engine_types.h"
#include "vtable_slot.h"

using testing_support::SlotOf;

// Each row pairs a member with its expected vtable slot. A mismatch prints the row's name, so a
// reordered declaration shows which member moved.
TEST(EngineSlots, DataThreadJobAndCallbackInterfaces) {
  struct Row {
    const char* name;
    // Index as computed by SlotOf from the member pointer.
    std::ptrdiff_t slot;
    std::ptrdiff_t want;
  };
  const Row rows[] = {
      {"ICorvathThread::Destroy", SlotOf(&ICorvathThread::Destroy), 0},
      {"ICorvathThread::Start", SlotOf(&ICorvathThread::Start), 1},
      {"ICorvathThread::Pause", SlotOf(&ICorvathThread::Pause), 2},
      {"ICorvathThread::PopFinishedJob", SlotOf(&ICorvathThread::PopFinishedJob), 3},
      {"ICorvathThread::AddJob", SlotOf(&ICorvathThread::AddJob), 4},
      {"ICorvathThread::IsIdle", SlotOf(&ICorvathThread::IsIdle), 5},
      {"ICorvathThread::HasFinishedJobs", SlotOf(&ICorvathThread::HasFinishedJobs), 6},
      {"ICorvathThread::GetJobCount", SlotOf(&ICorvathThread::GetJobCount), 7},
      {"ICorvathThread::SetThreadCallback", SlotOf(&ICorvathThread::SetThreadCallback), 8},
      {"ICorvathThread::PopNetResReqDesc", SlotOf(&ICorvathThread::PopNetResReqDesc), 9},
      {"IDataObj::GetType", SlotOf(&IDataObj::GetType), 0},
      {"IDataObj::GetID", SlotOf(&IDataObj::GetID), 1},
      {"IDataObj::Load", SlotOf(&IDataObj::Load), 2},
      {"IDataObj::GetExigence", SlotOf(&IDataObj::GetExigence), 3},
      {"IDataObj::CorvathRelease", SlotOf(&IDataObj::CorvathRelease), 4},
      {"IDataObj::LoadFinish", SlotOf(&IDataObj::LoadFinish), 5},
      {"IDataObj::Prepared", SlotOf(&IDataObj::Prepared), 6},
      {"IDataObj::PopNetResReqDesc", SlotOf(&IDataObj::PopNetResReqDesc), 7},
      {"IThreadExitCallback::OnThreadStart", SlotOf(&IThreadExitCallback::OnThreadStart), 0},
      {"IThreadExitCallback::OnThreadExit", SlotOf(&IThreadExitCallback::OnThreadExit), 1},
      {"IPhyLoadConfig::IsPhysicsLoadName", SlotOf(&IPhyLoadConfig::IsPhysicsLoadName), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.want) << row.name;
}

// Release sits at slot 0 in every engine object, with the other members after it in declaration
// order.
TEST(EngineSlots, EngineObjectsReleaseAtSlotZero) {
  struct Row {
    const char* name;
    std::ptrdiff_t slot;
    std::ptrdiff_t want;
  };
  const Row rows[] = {
      {"C3DTexture::Release", SlotOf(&C3DTexture::Release), 0},
      {"C3DTexture::Reload", SlotOf(&C3DTexture::Reload), 1},
      {"C3DEffect::Release", SlotOf(&C3DEffect::Release), 0},
      {"C3DEffect::Reload", SlotOf(&C3DEffect::Reload), 1},
      {"C3DMotion::Release", SlotOf(&C3DMotion::Release), 0},
      {"C3DMotion::Reload", SlotOf(&C3DMotion::Reload), 1},
      {"C3DMotion::IsInUse", SlotOf(&C3DMotion::IsInUse), 2},
      {"C3DObj::Release", SlotOf(&C3DObj::Release), 0},
      {"C3DObj::Reload", SlotOf(&C3DObj::Reload), 1},
      {"C3DObj::AttachMotion", SlotOf(&C3DObj::AttachMotion), 2},
      {"C3DObj::ApplyProperty", SlotOf(&C3DObj::ApplyProperty), 3},
      {"C3DScene::Release", SlotOf(&C3DScene::Release), 0},
      {"CAni::Release", SlotOf(&CAni::Release), 0},
      {"CAni::IsInUse", SlotOf(&CAni::IsInUse), 1},
  };
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.want) << row.name;
  // Three pointers, an int and an int pointer. On 64-bit, 4 bytes of padding align the pointer
  // after the int: 24+4+4+8 = 40. On 32-bit there is no padding: 12+4+4 = 20.
  EXPECT_EQ(sizeof(tagNetResReqDesc), 3 * sizeof(void*) + sizeof(int) + sizeof(int*) +
                                          (sizeof(void*) == 8 ? 4 : 0));
}
