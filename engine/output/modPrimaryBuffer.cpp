#include "engine/output/modPrimaryBuffer.hpp"

namespace engine::modPrimaryBuffer {

namespace {
// Never released: devices and events of objects still alive when the process
// exits refer to it, and static destruction order would not respect that.
dsound::DirectX8* root = nullptr;
}  // namespace

bool CreateDirectX() {
    if (!root) root = dsound::CreateDirectX8().release();
    return root != nullptr;
}

dsound::DirectX8* DirectX() { return root; }

}  // namespace engine::modPrimaryBuffer
