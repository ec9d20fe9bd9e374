// The page's side of the console is Module.brimlowPage (web/brimlow.js): write() shows bytes
// on the terminal widget, readKeys() waits for the bytes of the keys typed, waitKey() pauses,
// drops the keys typed meanwhile and waits for one more. The waits are the browser's own
// (asyncify), so the run reads its reply as it does at a terminal.

#include "patcher/web_terminal.hpp"

#include <emscripten.h>

#include <chrono>

#include "patcher/line_input.hpp"

namespace brimlow {
namespace {

constexpr auto kKeyPause = std::chrono::milliseconds(250);

EM_JS(void, web_write, (const char* data, int size), {
    Module.brimlowPage.write(HEAPU8.slice(data, data + size));
});
// Waits for the bytes of the keys typed, and takes at most `size` of them.
EM_ASYNC_JS(int, web_read_keys, (unsigned char* buffer, int size), {
    const bytes = await Module.brimlowPage.readKeys(size);
    HEAPU8.set(bytes, buffer);
    return bytes.length;
});
EM_ASYNC_JS(void, web_wait_key, (int pause_ms), {
    await Module.brimlowPage.waitKey(pause_ms);
});

}  // namespace

void PageConsole::write(std::string_view text) {
    if (!text.empty()) web_write(text.data(), static_cast<int>(text.size()));
}

LineRead PageConsole::read_line() {
    // One byte at a time, as from the raw terminal: what is typed past Enter stays for the
    // next reply.
    LineEditor editor;
    while (editor.state() == LineEditor::State::kEditing) {
        unsigned char byte = 0;
        if (web_read_keys(&byte, 1) != 1) continue;
        write(editor.key(byte));
    }
    if (editor.state() == LineEditor::State::kBreak) return {LineRead::Kind::kBreak, {}};
    return {LineRead::Kind::kLine, editor.line()};
}

void PageConsole::wait_for_key() {
    web_wait_key(static_cast<int>(kKeyPause.count()));
}

}  // namespace brimlow
