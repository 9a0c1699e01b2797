/*
 * Lists the key codes scripts can name, each paired with the global name it is given in Lua, in
 * the order the globals are set. Codes of the enum left out of the table, such as the modifier
 * keys and QELTK_OEM_3, get no script name.
 */
#include "input/QeltKey.h"

namespace QeltEngine {

const QeltKeyConstant kQeltKeyConstants[] = {
    {"QELTK_ESCAPE", QELTK_ESCAPE}, {"QELTK_BACKSPACE", QELTK_BACKSPACE},
    {"QELTK_TAB", QELTK_TAB}, {"QELTK_ENTER", QELTK_ENTER}, {"QELTK_SPACE", QELTK_SPACE},
    {"QELTK_PGUP", QELTK_PGUP}, {"QELTK_PGDN", QELTK_PGDN}, {"QELTK_HOME", QELTK_HOME},
    {"QELTK_END", QELTK_END}, {"QELTK_INSERT", QELTK_INSERT}, {"QELTK_DELETE", QELTK_DELETE},
    {"QELTK_LEFT", QELTK_LEFT}, {"QELTK_UP", QELTK_UP}, {"QELTK_RIGHT", QELTK_RIGHT},
    {"QELTK_DOWN", QELTK_DOWN},
    {"QELTK_0", QELTK_0}, {"QELTK_1", QELTK_1}, {"QELTK_2", QELTK_2}, {"QELTK_3", QELTK_3},
    {"QELTK_4", QELTK_4}, {"QELTK_5", QELTK_5}, {"QELTK_6", QELTK_6}, {"QELTK_7", QELTK_7},
    {"QELTK_8", QELTK_8}, {"QELTK_9", QELTK_9},
    {"QELTK_A", QELTK_A}, {"QELTK_B", QELTK_B}, {"QELTK_C", QELTK_C}, {"QELTK_D", QELTK_D},
    {"QELTK_E", QELTK_E}, {"QELTK_F", QELTK_F}, {"QELTK_G", QELTK_G}, {"QELTK_H", QELTK_H},
    {"QELTK_I", QELTK_I}, {"QELTK_J", QELTK_J}, {"QELTK_K", QELTK_K}, {"QELTK_L", QELTK_L},
    {"QELTK_M", QELTK_M}, {"QELTK_N", QELTK_N}, {"QELTK_O", QELTK_O}, {"QELTK_P", QELTK_P},
    {"QELTK_Q", QELTK_Q}, {"QELTK_R", QELTK_R}, {"QELTK_S", QELTK_S}, {"QELTK_T", QELTK_T},
    {"QELTK_U", QELTK_U}, {"QELTK_V", QELTK_V}, {"QELTK_W", QELTK_W}, {"QELTK_X", QELTK_X},
    {"QELTK_Y", QELTK_Y}, {"QELTK_Z", QELTK_Z},
    {"QELTK_MULTIPLY", QELTK_MULTIPLY}, {"QELTK_DIVIDE", QELTK_DIVIDE},
    {"QELTK_ADD", QELTK_ADD}, {"QELTK_SUBTRACT", QELTK_SUBTRACT},
    {"QELTK_DECIMAL", QELTK_DECIMAL},
    {"QELTK_F1", QELTK_F1}, {"QELTK_F2", QELTK_F2}, {"QELTK_F3", QELTK_F3},
    {"QELTK_F4", QELTK_F4}, {"QELTK_F5", QELTK_F5}, {"QELTK_F6", QELTK_F6},
    {"QELTK_F7", QELTK_F7}, {"QELTK_F8", QELTK_F8}, {"QELTK_F9", QELTK_F9},
    {"QELTK_F10", QELTK_F10}, {"QELTK_F11", QELTK_F11}, {"QELTK_F12", QELTK_F12},
};

// Worked out here, where the array's bound is known; other files see only the extern declaration
// with no bound and so read this count instead of using sizeof.
const int kQeltKeyConstantCount = static_cast<int>(sizeof(kQeltKeyConstants) / sizeof(kQeltKeyConstants[0]));

// Adding or dropping an entry stops the build until this number, and the header's mention of 68,
// are changed to match.
static_assert(sizeof(kQeltKeyConstants) / sizeof(kQeltKeyConstants[0]) == 68,
              "scripts see exactly 68 key constants");

} // namespace QeltEngine
