#pragma once
// The dialog in which the user names a preset and picks its user folder before it is saved: a
// name field, a folder box that opens a list of folders, a line for the last failure, and the
// buttons Cancel and Save. It knows nothing of presets: its builder hands it the proposed name,
// the folders and a save callback that does the saving and decides what happens next; a failure
// the callback reports stays in the message line and the dialog stays open for another try.
//
// Editor thread only.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tessaplate/list.hpp"
#include "tessaplate/text_field.hpp"

namespace tessaplate {

class SaveAs : public Panel {
  public:
    // The reply to give, or a message for the user when the save failed.
    using Outcome = std::variant<Reply, std::string>;
    using Save = std::function<Outcome(std::string name, std::optional<std::string> folder, EditorState&)>;
    // Absent: the root folder.
    using FolderCell = std::shared_ptr<std::optional<std::string>>;

    // The builder makes it 280 x 130 with `dialog::centred_over`; area_w x area_h is the editor's
    // logical size, the bounds of the folder list.
    SaveAs(Rect rect, std::string_view proposed_name, std::optional<std::string> folder,
           std::vector<std::string> folders, float area_w, float area_h, Save save);

    // ---- Panel
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    CursorKind cursor(float px, float py) const override;
    Reply input(const RawEvent& event, EditorState& state) override;
    std::optional<Rect> opaque() const override;
    bool takes_text() const override { return !name_.asked(); }
    Reply poll(EditorState& state) override;
    Repaint update(const EditorState& state) override;

    // Calls the save callback with the name as typed and the chosen folder.
    Reply save(EditorState& state);
    // The folder list a press in the folder box opens.
    std::unique_ptr<List> folder_list() const;

    const TextField& name() const { return name_; }
    TextField& name() { return name_; }
    const std::optional<std::string>& folder() const { return *folder_; }
    const std::optional<std::string>& error() const { return error_; }
    std::optional<int> hover() const { return hover_; }

    // ---- layout (logical pixels)
    Rect name_box() const { return {rect_.x + 62.0f, rect_.y + 10.0f, rect_.w - 72.0f, 20.0f}; }
    Rect folder_box() const { return {rect_.x + 62.0f, rect_.y + 38.0f, rect_.w - 72.0f, 20.0f}; }
    Rect message_line() const {
        return {rect_.x + 10.0f, rect_.y + rect_.h - 32.0f, rect_.w - 174.0f, 22.0f};
    }
    // 0 Cancel, 1 Save.
    Rect button_rect(int index) const;

  private:
    std::optional<int> button_at(float px, float py) const;

    std::optional<int> hover_{};
    TextField name_;
    std::vector<std::string> folders_;
    std::optional<std::string> error_{};
    FolderCell folder_;
    Save save_;
    Lettering lettering_;
    Rect rect_;
    [[maybe_unused]] float area_w_ = 0.0f;
    float area_h_ = 0.0f;
    bool prompted_ = false;
    std::optional<std::string> drawn_folder_{};  // the choice the folder box last showed
};

}  // namespace tessaplate
