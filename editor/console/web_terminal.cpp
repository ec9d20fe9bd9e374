// The terminal session of the web page: the interface of terminal.hpp over the page's terminal
// widget (web/page.js), which the build puts in terminal.cpp's place. The same key decoder
// reads the bytes the widget sends for a key, the same renderer draws the frames, and the
// window sizer asks for the map's 50 rows; the page grows the widget at once, so the size is
// known before the frame is drawn. The page has no signals and no job control: Ctrl-C is the
// only way out besides the screens' own, and the page's buttons send it as a key.

#include <emscripten.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/key_source.hpp"
#include "console/keydecode.hpp"
#include "console/keys.hpp"
#include "console/render.hpp"
#include "console/terminal.hpp"

namespace tessaly {

namespace {

// Ctrl-L: the next frame is drawn whole.
constexpr int kRepaintKey = kCtrlL;

EM_JS(void, web_write, (const char* data, int size), {
    Module.tessalyPage.write(HEAPU8.slice(data, data + size));
});
// Waits for the bytes of the keys typed (at most `size`), or `timeout_ms` (-1: no limit):
// how many were written into `buffer`, 0 when the time ran out.
EM_ASYNC_JS(int, web_read_keys, (char* buffer, int size, int timeout_ms), {
    const bytes = await Module.tessalyPage.readKeys(size, timeout_ms);
    HEAPU8.set(bytes, buffer);
    return bytes.length;
});
EM_JS(void, web_resize, (int columns, int rows), {
    Module.tessalyPage.resize(columns, rows);
});
EM_JS(int, web_columns, (), { return Module.tessalyPage.columns(); });
EM_JS(int, web_rows, (), { return Module.tessalyPage.rows(); });
EM_JS(void, web_leave, (), { Module.tessalyPage.leave(); });

}  // namespace

TerminalFds find_terminal() {
    TerminalFds fds;
    fds.keys_from_terminal = true;
    fds.out = 1;
    fds.text_is_screen = true;
    return fds;
}

// The widget answers as an xterm with 24-bit colour does.
TerminalEnvironment current_environment() {
    TerminalEnvironment e;
    e.term = "xterm-256color";
    e.colorterm = "truecolor";
    return e;
}

struct TerminalSession::Impl : KeySource {
    explicit Impl(const TerminalOptions& options)
        : sizer(options.may_resize), renderer(options.render) {
        read_size();
    }

    int next_key(const VirtualScreen& frame) override {
        for (;;) {
            if (const std::optional<int> key = decoder.next()) {
                if (*key == kCtrlC && !pass_ctrl_c) throw Interrupted();
                if (*key == kRepaintKey) {
                    renderer.invalidate();
                    continue;
                }
                return *key;
            }
            draw(frame);
            const int timeout =
                decoder.waiting() ? static_cast<int>(decoder.wait_time().count()) : -1;
            char buffer[256];
            const int n = web_read_keys(buffer, static_cast<int>(sizeof buffer), timeout);
            if (n > 0) {
                decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            } else {
                decoder.expire();
            }
        }
    }

    int rows_shown(const VirtualScreen& frame) override {
        fit_window(frame);
        return size.rows;
    }

    void draw(const VirtualScreen& frame) {
        fit_window(frame);
        std::string& out = frame_bytes;
        out.clear();
        renderer.render(frame, size, out);
        if (!out.empty()) web_write(out.data(), static_cast<int>(out.size()));
    }

    void fit_window(const VirtualScreen& frame) {
        if (const std::optional<TerminalSize> request = sizer.before_frame(frame.height(), size)) {
            resize(*request);
        }
    }

    void resize(TerminalSize request) {
        web_resize(request.columns, request.rows);
        read_size();
        renderer.invalidate();
    }

    void read_size() { size = {web_columns(), web_rows()}; }

    void restore() {
        if (restored) return;
        restored = true;
        if (const std::optional<TerminalSize> old = sizer.on_leave(size)) resize(*old);
        web_leave();
    }

    TerminalSize size;
    WindowSizer sizer;
    KeyDecoder decoder{KeyDecoder::Source::kTerminal};
    Renderer renderer;
    std::string frame_bytes;  // a frame's bytes, the room kept from frame to frame
    bool restored = false;
    bool pass_ctrl_c = false;  // Ctrl-C reaches the screens as a key, which ask before quitting
    HeldOutput held_texts;  // nothing is held: the screens' texts are drawn on the screen
};

TerminalSession::TerminalSession(const TerminalFds& fds, const TerminalOptions& options)
    : impl_(std::make_unique<Impl>(options)) {
    (void)fds;
}

TerminalSession::~TerminalSession() {
    impl_->restore();
}

KeySource& TerminalSession::keys() {
    return *impl_;
}

VirtualConsole::StdoutSink TerminalSession::stdout_sink() {
    return {};
}

std::optional<std::string> TerminalSession::flush_stdout(bool ending_by_signal) {
    (void)ending_by_signal;
    return impl_->held_texts.untold_failure();
}

void TerminalSession::pass_ctrl_c() {
    impl_->pass_ctrl_c = true;
}

void TerminalSession::restore() {
    impl_->restore();
}

void TerminalSession::report(std::string_view message) {
    write_fully(2, message);
}

}  // namespace tessaly
