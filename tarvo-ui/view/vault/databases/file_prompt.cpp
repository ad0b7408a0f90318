// g++ 12 reports the optional path list moved out of the prompt's channel as maybe
// uninitialised (a false positive of its coroutine lowering); this file holds nothing else.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tarvo-ui/view/vault/databases/file_prompt.hpp"

#include "tarvo-base/utf8.hpp"
#include "ui/channel.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <memory>

namespace tarvo_ui::view::vault::databases {

namespace {

    struct FileWait {
        ui::App* app = nullptr;
        ui::Receiver<ui::PathAnswer> answer;
        std::function<void(ui::App&, std::string)> chosen;
    };

    ui::Task<void> wait_for_file(const std::shared_ptr<FileWait>& kept)
    {
        auto wait = kept;
        auto answer = co_await wait->answer.recv();
        if (!answer || !*answer || (*answer)->empty())
            co_return;
        wait->chosen(*wait->app, path_text((*answer)->front()));
    }

} // namespace

std::string path_text(const std::filesystem::path& path)
{
    return tarvo_base::utf8::to_valid(path.native());
}

void ask_for_file(ui::App& app, std::function<void(ui::App&, std::string)> chosen)
{
    ui::PathPromptOptions options;
    options.files = true;
    options.directories = false;
    options.multiple = false;
    options.prompt = "Choose database";
    ui::spawn_job(app.dispatcher(), wait_for_file,
        FileWait { &app, ui::prompt_for_paths(options), std::move(chosen) });
}

} // namespace tarvo_ui::view::vault::databases
