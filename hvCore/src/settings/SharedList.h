#pragma once
// A list that its copies share until one of them changes it. Settings nodes keep lists that
// stay as declared in every copy of the node (its activity conditions, the names and factors
// of its unit kind), and the catalogue copies nodes by the thousand: a copy then takes a
// pointer instead of the records with their strings. Reading sees a std::vector; a change to a
// list that another copy shares first copies it, so no other copy ever sees the change.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class SharedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> items) { Assign(std::move(items)); }  // NOLINT: reads as a vector
  SharedList& operator=(std::vector<T> items) {
    Assign(std::move(items));
    return *this;
  }

  operator const std::vector<T>&() const { return Items(); }  // NOLINT: reads as a vector
  const std::vector<T>& Items() const { return items_ ? *items_ : Empty(); }
  size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return (*items_)[i]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const_iterator begin() const { return Items().begin(); }
  const_iterator end() const { return Items().end(); }

  void push_back(T item) { Own().push_back(std::move(item)); }
  void clear() { items_.reset(); }
  // Whether the two share one list (for the tests of the sharing itself).
  bool SharesWith(const SharedList& other) const { return items_ != nullptr && items_ == other.items_; }

  friend bool operator==(const SharedList& a, const SharedList& b) { return a.Items() == b.Items(); }
  friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.Items() == b; }

 private:
  static const std::vector<T>& Empty() {
    static const std::vector<T> empty;
    return empty;
  }
  void Assign(std::vector<T> items) {
    if (items.empty())
      items_.reset();
    else
      items_ = std::make_shared<std::vector<T>>(std::move(items));
  }
  // The list for a change: a fresh one, this copy's own, or a copy of a shared one.
  std::vector<T>& Own() {
    if (!items_)
      items_ = std::make_shared<std::vector<T>>();
    else if (items_.use_count() > 1)
      items_ = std::make_shared<std::vector<T>>(*items_);
    return *items_;
  }

  std::shared_ptr<std::vector<T>> items_;
};
