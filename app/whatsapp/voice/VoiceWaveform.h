/// \file
/// The live microphone level while recording: the last 56 levels as green bars, oldest at the left, so the
/// display scrolls from right to left; silence is a row of small dots.
#pragma once

#include <QWidget>
#include <vector>

namespace vexilo::whatsapp {

class VoiceWaveform final : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t kLevelCount = 56;

    explicit VoiceWaveform(QWidget* parent = nullptr);

    /// Every level back to zero.
    void reset();
    /// Drops the oldest level and appends `level` (linear amplitude, 1.0 = full scale) as displayed:
    /// level^0.55 within 0…1, and 0 for a negative or missing level.
    void append(double level);
    const std::vector<double>& levels() const { return levels_; }

    /// The stored value of a level.
    static double displayed(double level);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> levels_;
};

}  // namespace vexilo::whatsapp
