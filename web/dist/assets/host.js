// Shows who the host is and opens the ledger through the host bridge.
const bridge = globalThis.__VORN_HOST__;

function show(id, rows, failed = false) {
  const list = document.getElementById(id);
  list.replaceChildren();
  for (const [name, value] of rows) {
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.textContent = typeof value === "string" ? value : JSON.stringify(value);
    if (failed) dd.className = "failure";
    list.append(dt, dd);
  }
}

async function main() {
  if (!bridge || typeof bridge.invoke !== "function") {
    show("host", [["Status", "The host bridge is not present."]], true);
    show("ledger", [["Status", "Not opened."]], true);
    return;
  }
  try {
    const info = await bridge.invoke("app_info");
    show("host", Object.entries(info));
  } catch (failure) {
    show("host", [["Status", String(failure)]], true);
  }
  try {
    const status = await bridge.invoke("db_open", { dbName: "vorn-ledger.sqlite3" });
    show("ledger", Object.entries(status));
  } catch (failure) {
    show("ledger", [["Status", "Could not open the ledger: " + String(failure)]], true);
  }
}

main();
