#include "core/host/search_view.h"

#include <utility>

namespace pgr {

void SearchView::closeProgress() {
    // Taken out first: the routine may close the progress itself.
    std::function<void()> letGo = std::exchange(letGo_, nullptr);
    progressUser_ = nullptr;
    if (letGo) letGo();
    closeProgressWindow();
}

void SearchView::setProgressUser(const void* owner, std::function<void()> letGo) {
    progressUser_ = owner;
    letGo_ = std::move(letGo);
}

void SearchView::clearProgressUser(const void* owner) {
    if (progressUser_ != owner) return;
    progressUser_ = nullptr;
    letGo_ = nullptr;
}

}  // namespace pgr
