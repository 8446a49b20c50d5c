// The presenter: chooses the back end once, then shows the framebuffer at a
// display rate while it changes, always before the program waits for a key,
// draws it again whole after a resize or a continue, and removes the picture
// again. What each back end writes is in its own file.
#include "display/display.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/backend.h"
#include "display/insight.h"
#include "display/insight_view.h"
#include "term/device.h"

namespace display {

namespace {

using Clock = PresenterClock;

constexpr auto FrameInterval = std::chrono::milliseconds(33);
// Presenting may take at most 1 part in (1 + this) of the time, so that a
// slow encoder lowers the frame rate instead of slowing training.
constexpr int IdlePerBusy = 40;

// Under the picture when the desktop window it was in went away: during
// training, and (shorter, before the wait's own line) at the wait.
constexpr std::string_view LostLine =
    "Das Grafikfenster ist verloren; die Grafik erscheint jetzt im Terminal.";
constexpr std::string_view LostAtTheWait = "Grafikfenster verloren. ";

// No back end: the framebuffer alone, nothing shown.
constexpr BackendOps NothingShown{};

const BackendOps& TableOf(Backend name) {
  for (const BackendOps* ops : AllBackends) {
    if (ops->name == name) return *ops;
  }
  return NothingShown;
}

struct Presenter {
  bool chosen = false;
  const BackendOps* table = &NothingShown;  // the chosen back end's
  TerminalFacts terminal;
  std::optional<Framebuffer> frame;
  bool ownsScreen = false;     // from Start until the picture ends
  bool showing = false;        // and a picture is shown meanwhile
  std::string exitBytes;       // what a way out writes meanwhile
  std::vector<uint8_t> shown;  // the framebuffer as last presented
  std::string waitLine;        // the wait after training's line, from the wait on
  bool captionDrawn = false;   // the caption is on the screen, laid out as `caption`
  CaptionLayout caption;
  std::string waitText;      // what the wait says, for a picture that moves
  std::string statusShown;   // the status line as last written
  term::WindowSize askedAt;  // the window when the terminal was last asked
  Clock::time_point lastFrame{}, nextFrame{}, nextPump{};
  Clock::time_point (*now)() = Clock::now;
  std::string out;
  FrameStats stats;
  Progressed progress;
  std::optional<SlowMotionState> slowMotion;  // told only in slow motion
  bool insightShown = false;                  // the inside view beside the picture
  bool insightTold = false;                   // told since the picture was drawn whole
  Insight insight;                            // as told last, its curve in insightCurve
  std::vector<ErrorPoint> insightCurve;
  int insightTells = 0, insightDrawn = 0;  // snapshots told since Start, and drawn
  InsightView::Shown insightFits = InsightView::Shown::All;
  ViewOnScreen view;  // the inside view as on the screen
  // The clock as InsightDue read it, for the Changed() right after it.
  std::optional<Clock::time_point> dueAskedAt;
};

// Never destroyed: an exit() anywhere (a library's among them) runs the
// device's exit handler, which closes what the presenter opened, after the
// destructors of statics made since the device opened.
std::unique_ptr<Presenter>& PresenterSlot() {
  static auto* const state = new std::unique_ptr<Presenter>(std::make_unique<Presenter>());
  return *state;
}
Presenter& ThePresenter() {
  return *PresenterSlot();
}
const BackendOps& ChosenTable() {
  return *ThePresenter().table;
}

Clock::time_point Now() {
  return ThePresenter().now();
}

void MoveIfLost();

constexpr std::string_view HideCursor = "\x1b[?25l";
constexpr std::string_view ShowCursor = "\x1b[?25h";

std::string Position(int row, int column) {
  return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

// ---- The caption -----------------------------------------------------------
//
// Beside the picture where the back end has a caption, in slow motion and
// from the wait after training on: the legend where the picture leaves room,
// the status line on the last row (under the notice when the picture is
// elsewhere). Without slow motion it comes only with the wait, and the
// picture stays as it is.

bool CaptionShows() {
  const Presenter& s = ThePresenter();
  return ChosenTable().caption && (s.slowMotion || !s.waitLine.empty() || s.insightShown);
}

StatusFacts Status() {
  const Presenter& s = ThePresenter();
  return {.slowMotion = s.slowMotion,
          .epoch = s.progress.epoch,
          .lastEpoch = s.progress.lastEpoch,
          .waitLine = s.waitLine,
          .plainGlyphs = s.terminal.linuxConsole,
          .insight = s.insightShown,
          .insightNote = s.insightShown ? InsightNote(s.insightFits) : ""};
}

// The status line where the caption has it, when it has changed (always:
// also when not).
void AppendStatus(std::string& out, bool always = false) {
  Presenter& s = ThePresenter();
  if (ChosenTable().tell) ChosenTable().tell(StatusLine(Status(), 1 << 16));
  std::string text = StatusLine(Status(), s.caption.statusWidth);
  if (!always && text == s.statusShown) return;
  out += "\x1b[0m" + Position(s.caption.statusRow, s.caption.statusColumn) + text + "\x1b[K";
  s.statusShown = std::move(text);
}

// The cells the picture takes from the top-left; where the picture is
// elsewhere, the notice's row.
CellArea Taken(int columns) {
  return ChosenTable().covers ? ChosenTable().covers() : CellArea{columns, 1};
}

// Lays the caption out for the window as it is and appends all of it; the
// cursor ends after the status line.
void AppendCaption(const term::WindowSize& size, std::string& out) {
  Presenter& s = ThePresenter();
  const int columns = std::max(1, size.columns), rows = std::max(1, size.rows);
  // Where the picture is elsewhere, the notice takes the first row and the
  // caption follows it.
  const CellArea taken = Taken(columns);
  const int statusRow = ChosenTable().notice ? std::min(rows, 3) : rows;
  s.caption =
      LayOutCaption(columns, taken, statusRow, Described().units, StatusColumnsOf(Status()));
  out += "\x1b[0m";
  for (const CaptionText& line : s.caption.legend)
    out += Position(line.row, line.column) + line.text;
  if (ChosenTable().swatches) ChosenTable().swatches(s.caption.swatches, rows, out);
  s.captionDrawn = true;
  AppendStatus(out, true);
}

// ---- The inside view ------------------------------------------------------
//
// Beside the picture and its caption, in the room they leave; drawn whole
// with them, and with the frames whenever a newer snapshot was told, only
// the cells that changed. The caption's status line says what does not fit.

bool ViewDue() {
  const Presenter& s = ThePresenter();
  return s.insightShown && s.captionDrawn && s.insightDrawn != s.insightTells;
}

// Lays the view out for the window as it is, beside the caption as laid
// out, and appends what changed; the cursor stays where it was.
void AppendView(std::string& out) {
  Presenter& s = ThePresenter();
  if (!s.insightShown || !s.captionDrawn || s.insightTells == 0) return;
  const term::WindowSize size = term::GetWindowSize();
  const int columns = std::max(1, size.columns), rows = std::max(1, size.rows);
  const std::vector<CellRect> room =
      InsightRoom(columns, rows, Taken(columns), s.caption, ChosenTable().notice != nullptr);
  const InsightView view = LayOutInsight(s.insight, room, s.terminal.linuxConsole);
  s.insightFits = view.shown;
  const BackendOps& ops = ChosenTable();
  if (!ops.squaresInPixels || !ops.squares || !ops.squaresInPixels()) {
    s.view.Update(view, out);
  } else {
    // In pixels: the squares that go first, where text may come, then the
    // text, then the squares that come.
    std::vector<ViewSquare> squares;
    std::string text;
    s.view.Update(view, text, &squares);
    const auto gone = std::stable_partition(squares.begin(), squares.end(),
                                            [](const ViewSquare& q) { return q.level < 0; });
    const size_t going = size_t(gone - squares.begin());
    ops.squares(std::span<const ViewSquare>(squares.data(), going), out);
    out += text;
    ops.squares(std::span<const ViewSquare>(squares.data() + going, squares.size() - going), out);
  }
  s.insightDrawn = s.insightTells;
}

// The status line again (and the view where a newer snapshot was told), at
// the display rate or when the slow motion was steered: written alone when
// no frame is due.
void RefreshStatus() {
  Presenter& s = ThePresenter();
  if (!s.captionDrawn) return;
  s.out.clear();
  if (ViewDue()) AppendView(s.out);
  AppendStatus(s.out);
  if (!s.out.empty()) term::WriteRaw(s.out);
}

void Present(Clock::time_point now) {
  Presenter& s = ThePresenter();
  Framebuffer::Pixels pixels = s.frame->All();
  s.shown.assign(pixels.begin(), pixels.end());
  s.out.clear();
  ChosenTable().present(*s.frame, s.out);
  if (ViewDue()) AppendView(s.out);
  if (s.captionDrawn) AppendStatus(s.out);  // in the same write as the frame
  if (!s.out.empty()) term::WriteRaw(s.out);
  auto done = Now();
  s.lastFrame = now;
  ++s.stats.frames;
  s.stats.busy += done - now;
  s.nextFrame = std::max(now + FrameInterval, done + (done - now) * IdlePerBusy);
  MoveIfLost();
}

bool Differs() {
  const Presenter& s = ThePresenter();
  return s.shown.empty() || std::memcmp(s.shown.data(), s.frame->All().data(), s.shown.size()) != 0;
}

void Pump(Clock::time_point now) {
  ThePresenter().nextPump = now + ChosenTable().pumpInterval;
  ChosenTable().pump();
  MoveIfLost();
}

void Choose() {
  Presenter& s = ThePresenter();
  s.chosen = true;
  s.terminal = KnownTerminal();
  const BackendOps* ops = ChooseBackend(s.terminal);
  s.table = ops != nullptr ? ops : &NothingShown;
}

// A fresh picture on a blank screen, the terminal's cursor hidden where the
// back end has a caption, and the cursor on the last row where the
// program's text goes, or after the caption's status line. A back end that
// shows the picture elsewhere says where at the top.
void Begin() {
  Presenter& s = ThePresenter();
  if (ChosenTable().begin) ChosenTable().begin(s.terminal);
  const term::WindowSize size = term::GetWindowSize();
  const int rows = size.rows > 0 ? size.rows : 1;
  std::string out(ChosenTable().caption ? HideCursor : "");
  out += "\x1b[0m\x1b[2J";
  if (ChosenTable().notice) out += "\x1b[H" + FitNotice(ChosenTable().notice, size.columns);
  s.captionDrawn = false;
  s.statusShown.clear();
  s.insightTold = false;
  s.view.Forget();
  if (s.insightShown && ChosenTable().squaresGone) out += ChosenTable().squaresGone();
  if (CaptionShows()) {
    AppendCaption(size, out);
    if (s.insightShown) {
      AppendView(out);
      AppendStatus(out);  // what the view leaves out
    }
  } else {
    // Swatches of an earlier caption that a clear screen does not take go.
    if (ChosenTable().swatches) ChosenTable().swatches({}, rows, out);
    out += "\x1b[" + std::to_string(rows) + ";1H";
  }
  term::WriteRaw(out);
}

// The whole screen again; at the wait the cursor shows again where the
// answer is typed.
void DrawWhole() {
  Begin();
  Present(Now());
  if (ThePresenter().captionDrawn && !ThePresenter().waitLine.empty()) term::WriteRaw(ShowCursor);
}

term::ScreenOwner OwnerOf(Presenter& s);

// The desktop window (or its display) went away: what is left of it goes,
// and the picture moves to the terminal in character cells, with a line
// under it that says so. Training and the wait go on.
void MoveIfLost() {
  Presenter& s = ThePresenter();
  if (!s.showing || !ChosenTable().lost || !ChosenTable().lost()) return;
  if (ChosenTable().close) ChosenTable().close();
  s.table = &TableOf("cells");
  term::TakeScreen(OwnerOf(s));
  std::string line =
      s.waitText.empty() ? std::string(LostLine) : std::string(LostAtTheWait) + s.waitText;
  // The line stands as the caption's status line, shortened to the window.
  s.waitLine = line;
  s.captionDrawn = false;
  s.shown.clear();
  DrawWhole();
}

// ---- What the presenter hands the device ----------------------------------
//
// The owner of the screen from Start until TextMode. The device calls these
// with the presenter's state as the owner.

Presenter& Owner(void* owner) {
  return *static_cast<Presenter*>(owner);
}

// After a stop the picture was taken away and the shell has written on the
// screen; after a resize the picture no longer fits: the whole picture again,
// fitted to the window as it is now, on a blank screen.
void Redraw(void* owner) {
  Presenter& s = Owner(owner);
  if (!s.showing) return;
  // A window that changed may change what the terminal tells (xterm bounds
  // its largest sixel picture by its window).
  const term::WindowSize size = term::GetWindowSize();
  if (ChosenTable().askAgain &&
      (size.columns != s.askedAt.columns || size.rows != s.askedAt.rows ||
       size.pixelWidth != s.askedAt.pixelWidth || size.pixelHeight != s.askedAt.pixelHeight)) {
    s.askedAt = size;
    ChosenTable().askAgain(s.terminal);
  }
  DrawWhole();
}

// Before the program blocks for a key: the picture brought up to date, and
// the back end's events handled.
void BeforeKeyWait(void* owner) {
  Flush();
  if (Owner(owner).showing && ChosenTable().pump) Pump(Now());
}

// The back end's wait source is ready (the window's events have come).
void SourceReady(void* owner) {
  if (Owner(owner).showing && ChosenTable().pump) Pump(Now());
}

void Hide(void*) {
  ChosenTable().hide();
}

void Unhide(void*) {
  ChosenTable().show();
}

void Close(void*) {
  ChosenTable().close();
}

// TextMode: the picture goes.
void TakeAway(void* owner) {
  Presenter& s = Owner(owner);
  s.ownsScreen = false;
  s.waitLine.clear();
  s.waitText.clear();
  s.captionDrawn = false;
  s.view.Forget();
  if (!s.showing) return;
  s.showing = false;
  s.shown.clear();
  s.out.clear();
  ChosenTable().remove(s.out);
  if (s.insightShown && ChosenTable().squaresGone) s.out += ChosenTable().squaresGone();
  if (ChosenTable().caption) s.out += ShowCursor;
  if (!s.out.empty()) term::WriteRaw(s.out);
}

// The record, from the back end's table.
term::ScreenOwner OwnerOf(Presenter& s) {
  const BackendOps& ops = *s.table;
  term::ScreenOwner owner{
      .context = &s, .redraw = Redraw, .beforeKeyWait = BeforeKeyWait, .takeAway = TakeAway};
  if (ops.close) owner.close = Close;
  if (ops.hide) {
    owner.stopsWait = true;
    owner.beforeStop = Hide;
    owner.afterContinue = Unhide;
  }
  if (ops.waitSource) {
    // Where the source cannot be waited on, the waits wake at the pump rate.
    owner.sourceReady = SourceReady;
    owner.waitFd = ops.waitSource();
    if (owner.waitFd < 0) owner.pollMs = int(ops.pumpInterval.count());
  }
  s.exitBytes = ops.exitBytes ? ops.exitBytes() : std::string();
  if (s.insightShown && ops.squaresGone) s.exitBytes += ops.squaresGone();
  owner.exitBytes = s.exitBytes;
  return owner;
}

}  // namespace

void Start(Framebuffer frame) {
  Presenter& s = ThePresenter();
  if (!s.chosen) Choose();
  s.frame = frame;
  s.progress = Progressed{};
  if (ChosenTable().open && !ChosenTable().open()) s.table = &TableOf("cells");
  // A way out (or a stop) while the plot shows takes the picture with it; a
  // stop or resize before the picture was there changes nothing.
  term::TakeScreen(OwnerOf(s));
  s.ownsScreen = true;
  // With the framebuffer alone there is nothing to present.
  s.showing = ChosenTable().present != nullptr;
  s.shown.clear();
  s.waitLine.clear();
  s.waitText.clear();
  s.captionDrawn = false;
  s.askedAt = term::GetWindowSize();
  // The view waits for this run's first snapshot.
  s.insight = Insight{};
  s.insightCurve.clear();
  s.insightTells = s.insightDrawn = 0;
  s.insightFits = InsightView::Shown::All;
  if (s.showing) {
    Begin();
    Present(Now());
  }
  // The slow motion as told before the back end was chosen.
  if (s.slowMotion && ChosenTable().slowMotion) ChosenTable().slowMotion(&*s.slowMotion);
}

void Changed() {
  Presenter& s = ThePresenter();
  const std::optional<Clock::time_point> asked = std::exchange(s.dueAskedAt, std::nullopt);
  if (!s.showing) return;
  if (term::CatchUp()) return;  // drawn again whole
  auto now = asked ? *asked : Now();
  if (now >= s.nextFrame) {
    if (Differs()) {
      Present(now);
    } else {
      s.nextFrame = now + FrameInterval;
      RefreshStatus();  // training goes on where no pixel changes
    }
  }
  // The back end's turn comes after the frame, so that a frame presented is
  // seen at once where it shows only then (the page's canvas), and the time
  // the turn takes does not count as presenting.
  if (ChosenTable().pump && now >= s.nextPump) Pump(now);
}

void Flush() {
  Presenter& s = ThePresenter();
  s.dueAskedAt.reset();
  if (!s.showing || term::CatchUp()) return;
  if (Differs()) {
    Present(Now());
  } else if (ViewDue()) {
    RefreshStatus();
  }
}

term::Event WaitUntil(int64_t untilMs, bool keys) {
  for (;;) {
    // While the program sleeps, presenting takes no time from training: the
    // display rate alone paces the frames.
    Presenter& s = ThePresenter();
    s.nextFrame = std::min(s.nextFrame, s.lastFrame + FrameInterval);
    Changed();
    const int64_t now = term::NowMs();
    if (untilMs >= 0 && now >= untilMs) return {.what = term::Happened::Deadline};
    // Wake for a frame the display rate held back, and for the turn of a back
    // end that has no events to wait on (the page's canvas), or else at the
    // end. A back end's events (the window's) wake the wait themselves.
    int64_t wake = untilMs;
    const auto wakeFor = [&](Clock::time_point at) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - Now()).count();
      const int64_t when = now + std::clamp<int64_t>(ms, 1, 60000);
      wake = wake < 0 ? when : std::min(wake, when);
    };
    if (s.showing) {
      if (ChosenTable().pump && !ChosenTable().waitSource) wakeFor(s.nextPump);
      if (Differs()) wakeFor(s.nextFrame);
    }
    if (wake >= 0) wake = std::min(wake, now + 60000);
    const term::Event event = term::Wait({.untilMs = wake, .key = keys});
    if (event.what == term::Happened::Key || event.what == term::Happened::Continued) return event;
  }
}

// The caption takes the line as its status line; without slow motion the
// caption comes now, where the picture as it is leaves room for it. The
// cursor shows after the line.
void ShowWaitLine(std::string_view text) {
  Presenter& s = ThePresenter();
  s.waitText = text;
  if (!s.showing || !ChosenTable().caption || text.empty()) return;
  s.waitLine = std::string(text);
  std::string out;
  if (s.captionDrawn) {
    AppendStatus(out, true);
  } else {
    AppendCaption(term::GetWindowSize(), out);
  }
  out += ShowCursor;
  term::WriteRaw(out);
}

void Stop() {
  if (ThePresenter().ownsScreen) term::TakeAwayPicture();
}

Backend Current() {
  return ChosenTable().name;
}

void UseClock(PresenterClock::time_point (*now)()) {
  ThePresenter().now = now;
}

FrameStats Stats() {
  return ThePresenter().stats;
}

namespace {
Description& TheDescription() {
  static Description description;
  return description;
}
}  // namespace

void Describe(int patterns, int units) {
  TheDescription() = Description{patterns, units};
}

Description Described() {
  return TheDescription();
}

// The first state makes room for the caption: the picture is drawn again
// whole, fitted above it (at the start, while it is still blank). Every
// later change is written at once.
void TellSlowMotion(const SlowMotionState& state) {
  Presenter& s = ThePresenter();
  if (ChosenTable().slowMotion) ChosenTable().slowMotion(&state);
  if (s.slowMotion == state) return;
  const bool begins = !s.slowMotion;
  s.slowMotion = state;
  if (!s.showing || !ChosenTable().caption) return;
  if (begins) {
    DrawWhole();
  } else {
    RefreshStatus();
  }
}

void EndSlowMotion() {
  if (ChosenTable().slowMotion) ChosenTable().slowMotion(nullptr);
}

int RowsBelowPicture() {
  const Presenter& s = ThePresenter();
  return s.slowMotion && s.table->caption ? 2 : 1;
}

void Progress(int epoch, int lastEpoch) {
  ThePresenter().progress = Progressed{epoch, lastEpoch};
}

int ColumnsForPicture(int columns) {
  return ThePresenter().insightShown && columns >= ViewBesideCells ? columns / 2 : columns;
}

Progressed ProgressSoFar() {
  return ThePresenter().progress;
}

void Force(Backend b) {
  Presenter& s = ThePresenter();
  s.chosen = true;
  s.table = &TableOf(b);
  s.terminal = KnownTerminal();
  s.terminal.kitty = b == "kitty";  // forced, it is taken to be kitty itself
}

void Reset() {
  if (ChosenTable().close) ChosenTable().close();
  if (ThePresenter().ownsScreen) term::TakeScreen(term::ScreenOwner{});
  PresenterSlot() = std::make_unique<Presenter>();
  TheDescription() = Description{};
}

void ShowInsight(bool on) {
  ThePresenter().insightShown = on;
}

bool InsightShown() {
  return ThePresenter().insightShown;
}

// Due where the view has drawn the last snapshot told (frames also come
// while the slow motion waits, between epochs), and just before a frame.
// Asked after every epoch, and followed by Changed(): the one look at the
// clock serves both.
bool InsightDue() {
  Presenter& s = ThePresenter();
  if (!s.insightShown || !s.showing || !ChosenTable().caption) return false;
  if (!s.insightTold || s.insightDrawn == s.insightTells) return true;
  s.dueAskedAt = Now();
  return *s.dueAskedAt >= s.nextFrame;
}

void TellInsight(const Insight& insight) {
  Presenter& s = ThePresenter();
  if (!s.insightShown) return;
  // The curve grows during a run: only its new points are copied.
  std::vector<ErrorPoint>& curve = s.insightCurve;
  const std::span<const ErrorPoint> told = insight.curve;
  const size_t kept = curve.size();
  const bool grown = kept > 0 && kept <= told.size() && curve.front().epoch == told[0].epoch &&
                     curve.back().epoch == told[kept - 1].epoch &&
                     curve.back().error == told[kept - 1].error;
  if (grown) {
    curve.insert(curve.end(), told.begin() + std::ptrdiff_t(kept), told.end());
  } else {
    curve.assign(told.begin(), told.end());
  }
  s.insight = insight;
  s.insight.curve = curve;
  s.insightTold = true;
  ++s.insightTells;
}

}  // namespace display
