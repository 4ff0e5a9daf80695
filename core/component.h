// TComponent: the root of the objects that own a client module (a service,
// the tray program's form). A module learns from its owner whether it runs
// inside a service.
#pragma once

namespace zelmora {

class TComponent {
 public:
  virtual ~TComponent() = default;
};

}  // namespace zelmora
