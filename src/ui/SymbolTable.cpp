#include "ui/SymbolTable.h"

namespace velmora {

const std::vector<std::pair<QString, QStringList>>& symbolTable() {
    static const std::vector<std::pair<QString, QStringList>> table = {
        {"pause.fill", {"pause"}},
        {"pause.circle", {"pause-circle"}},
        {"play.fill", {"play"}},
        {"forward.fill", {"fast-forward"}},
        {"backward.fill", {"rewind"}},
        {"shuffle", {"shuffle-variant"}},
        {"music.note", {"music-note"}},
        {"video.fill", {"video"}},
        {"photo.fill", {"image"}},
        {"checkmark", {"check"}},
        {"checkmark.circle", {"check-circle-outline"}},
        {"checkmark.circle.fill", {"check-circle"}},
        {"xmark", {"close"}},
        {"xmark.circle", {"close-circle-outline"}},
        {"xmark.circle.fill", {"close-circle"}},
        {"chevron.left", {"chevron-left"}},
        {"chevron.right", {"chevron-right"}},
        {"arrow.up", {"arrow-up"}},
        {"arrow.up.forward.app", {"open-in-new"}},
        {"speaker.wave.2", {"volume-medium"}},
        {"speaker.wave.2.fill", {"volume-low", "volume-medium", "volume-high"}},
        {"speaker.wave.3.fill", {"volume-low", "volume-medium", "volume-high"}},
        {"speaker.slash", {"volume-off"}},
        {"speaker.slash.fill", {"volume-off"}},
        {"sun.max.fill", {"white-balance-sunny"}},
        {"rays", {"brightness-5"}},
        {"moon.fill", {"weather-night"}},
        {"bell.fill", {"bell"}},
        {"bell.slash.fill", {"bell-off"}},
        {"circle.slash", {"block-helper"}},
        {"battery.0percent", {"battery-outline"}},
        {"battery.25percent", {"battery-20"}},
        {"battery.50percent", {"battery-50"}},
        {"battery.75percent", {"battery-70"}},
        {"battery.100percent", {"battery"}},
        {"battery.100percent.bolt", {"battery-charging-100"}},
        {"headphones", {"headphones"}},
        {"beats.headphones", {"headphones"}},
        {"airpods", {"headphones"}},
        {"airpods.pro", {"headphones"}},
        {"airpodspro", {"headphones"}},
        {"airpodsmax", {"headphones"}},
        {"earpods", {"headphones"}},
        {"laptopcomputer", {"laptop"}},
        {"tv", {"television"}},
        {"display", {"monitor"}},
        {"displays", {"monitor-multiple"}},
        {"hifispeaker", {"speaker"}},
        {"airplayaudio", {"airplay"}},
        {"dot.radiowaves.left.and.right", {"access-point"}},
        {"wifi.exclamationmark", {"wifi-off"}},
        {"tray.full.fill", {"inbox"}},
        {"tray.and.arrow.down", {"download"}},
        {"tray.and.arrow.down.fill", {"download"}},
        {"square.and.arrow.up", {"share"}},
        {"square.stack.3d.up.fill", {"layers"}},
        {"rectangle.stack", {"view-agenda"}},
        {"rectangle.portrait.inset.filled", {"cellphone"}},
        {"doc.text.fill", {"file-document"}},
        {"doc.on.clipboard", {"content-paste"}},
        {"folder.fill", {"folder"}},
        {"quote.bubble", {"message-text-outline"}},
        {"quote.bubble.fill", {"message-text"}},
        {"ellipsis.bubble.fill", {"message-processing"}},
        {"text.badge.plus", {"playlist-plus"}},
        {"text.badge.xmark", {"playlist-remove"}},
        {"chevron.left.forwardslash.chevron.right", {"code-tags"}},
        {"terminal", {"console"}},
        {"hand.raised.fill", {"hand-pointing-right"}},
        {"exclamationmark.triangle.fill", {"alert"}},
        {"info.circle", {"information-outline"}},
        {"figure.run", {"run"}},
        {"car.fill", {"car"}},
        {"bed.double.fill", {"hotel"}},
        {"book.fill", {"book-open-variant"}},
        {"leaf.fill", {"leaf"}},
        {"gamecontroller.fill", {"gamepad-variant"}},
        {"person.fill", {"account"}},
        {"person.lanyardcard.fill", {"account-card-details"}},
        {"theatermasks.fill", {"velmora-theater"}},
        {"calendar", {"calendar"}},
        {"calendar.badge.exclamationmark", {"calendar-clock"}},
        {"clock", {"clock"}},
        {"timer", {"timer"}},
        {"magnifyingglass", {"magnify"}},
        {"cursorarrow", {"cursor-default-outline"}},
        {"cursorarrow.click", {"cursor-pointer"}},
        {"cursorarrow.motionlines", {"cursor-move"}},
        {"gearshape", {"settings"}},
        {"sparkles", {"auto-fix"}},
        {"link", {"link"}},
        {"ellipsis", {"dots-horizontal"}},
        {"app.fill", {"apps"}},
        // Closed-notch activity views and badge: theater masks off, Focus modes turned off.
        {"theatermasks", {"velmora-theater"}},
        {"moon", {"brightness-3"}},
        {"bed.double", {"hotel"}},
        {"car", {"car"}},
        {"person", {"account-outline"}},
        {"person.lanyardcard", {"account-card-details"}},
        {"gamecontroller", {"gamepad"}},
        {"book", {"book-open"}},
        {"leaf", {"leaf"}},
        // Shelf page header, tiles, drop zones and hint.
        {"hourglass", {"timer-sand"}},
        // Agent icon fallback (agents page, closed-notch agent views).
        {"asterisk", {"multiplication"}},
        // Settings window sidebar.
        {"paintbrush", {"brush"}},
        {"tray", {"inbox"}},
        // Settings preview tiles: the unselected caption mark.
        {"circle", {"checkbox-blank-circle-outline"}},
        // Settings panes: Music (visualizer status).
        // First-run setup steps, access cards and demos.
        {"hand.draw", {"swap-horizontal"}},
        {"menubar.arrow.up.rectangle", {"application"}},
        {"accessibility", {"human"}},
        {"waveform", {"pulse"}},
    };
    return table;
}

namespace {

// A stage: the screen with its play mark over three seats. The font's own is drawn on
// its grid with a twenty-fourth of the em between the seats, which merges them into one
// bar at the button's size; here the seats stand two and a half units apart, a pixel and
// a half at 12 points and one to a point, and the frame is as thick.
QPainterPath theater() {
    QPainterPath screen;
    screen.addRoundedRect(QRectF(2, 2, 20, 11), 2.5, 2.5);
    QPainterPath inside;
    inside.addRect(QRectF(4.5, 4.5, 15, 6));
    QPainterPath play;
    play.moveTo(10.5, 5.6);
    play.lineTo(14, 7.5);
    play.lineTo(10.5, 9.4);
    play.closeSubpath();
    QPainterPath stage = screen.subtracted(inside).united(play);
    for (int i = 0; i < 3; ++i) {
        const QRectF seat(2 + i * 7.5, 15.5, 5, 6);
        QPainterPath back;
        back.addRoundedRect(seat, 2, 2);
        QPainterPath base;
        base.addRect(seat.adjusted(0, 3, 0, 0)); // square at the floor
        stage = stage.united(back.united(base));
    }
    return stage;
}

} // namespace

const std::vector<std::pair<QString, QPainterPath>>& drawnIcons() {
    static const std::vector<std::pair<QString, QPainterPath>> icons = {
        {"velmora-theater", theater()},
    };
    return icons;
}

} // namespace velmora
