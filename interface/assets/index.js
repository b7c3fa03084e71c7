// The interface's start module. The full interface replaces this file; until then it asks the
// shell where the API is and shows that the bridge answers.
const invoke = window.kelpo && window.kelpo.invoke;
if (invoke) {
  invoke("get_device", {}).then((device) => {
    document.getElementById("root").dataset.role = device.role;
  });
}
