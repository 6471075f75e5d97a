/*
 * Gives a node change type's integer position and its Chinese description, both derived from the
 * enumerator's value.
 */
#include "workflow/types/NodeChangeEvent.h"

namespace tarnis::NodeChangeEventTypes {

namespace {

// Indexed by enumerator value, so the order must follow the enum: propertyRemoved is 2 and gives
// "属性删除后".
constexpr const char* kDescriptions[] = {"删除属性前", "添加了属性", "属性删除后", "开始执行", "UI刷新"};

} // namespace

int code(NodeChangeEventType type)
{
    return static_cast<int>(type);
}

const char* description(NodeChangeEventType type)
{
    return kDescriptions[static_cast<int>(type)];
}

} // namespace tarnis::NodeChangeEventTypes
