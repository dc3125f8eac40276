// One tile per choice of a setting, side by side, sharing the row's width equally, with
// the selection bound to the setting. Left and Right on a focused tile choose the
// neighbouring tile.
#pragma once

#include "settings/previews/PreviewTile.h"

#include <functional>
#include <vector>

namespace velmora {

// The row itself, by index.
class ChoiceRow : public PreviewItem {
public:
    static constexpr double spacing = 14;
    static constexpr double verticalInset = 6;

    struct Binding {
        int count = 0;
        std::function<QString(int)> title;
        std::function<PreviewItem*(int)> preview;
        // The chosen index (an observed read, so the tiles follow the setting), or -1.
        std::function<int()> selected;
        std::function<void(int)> select;
    };

    explicit ChoiceRow(Binding binding, AnimationClock& clock = AnimationClock::shared(),
                       QGraphicsItem* parent = nullptr);

    const std::vector<PreviewTile*>& tiles() const { return m_tiles; }
    // Each tile's width in a row of `width`.
    static double tileWidth(double width, int count);
    std::optional<double> heightForWidth(double width) const override;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    void move(int from, int by);

    Binding m_binding;
    std::vector<PreviewTile*> m_tiles;
};

template <class Choice>
class PreviewChoices final : public ChoiceRow {
public:
    PreviewChoices(std::vector<Choice> choices, std::function<Choice()> get,
                   std::function<void(Choice)> set, std::function<QString(Choice)> title,
                   std::function<PreviewItem*(Choice)> preview,
                   AnimationClock& clock = AnimationClock::shared(),
                   QGraphicsItem* parent = nullptr)
        : ChoiceRow(makeBinding(choices, get, set, title, preview), clock, parent)
        , m_choices(std::move(choices)) {}

    const std::vector<Choice>& choices() const { return m_choices; }
    PreviewTile* tile(Choice choice) const {
        for (std::size_t i = 0; i < m_choices.size(); ++i)
            if (m_choices[i] == choice) return tiles()[i];
        return nullptr;
    }

private:
    static Binding makeBinding(const std::vector<Choice>& choices, std::function<Choice()> get,
                               std::function<void(Choice)> set,
                               std::function<QString(Choice)> title,
                               std::function<PreviewItem*(Choice)> preview) {
        Binding b;
        b.count = int(choices.size());
        b.title = [choices, title](int i) { return title(choices[i]); };
        b.preview = [choices, preview](int i) { return preview(choices[i]); };
        b.selected = [choices, get] {
            const Choice current = get();
            for (std::size_t i = 0; i < choices.size(); ++i)
                if (choices[i] == current) return int(i);
            return -1;
        };
        b.select = [choices, set](int i) { set(choices[i]); };
        return b;
    }

    std::vector<Choice> m_choices;
};

} // namespace velmora
