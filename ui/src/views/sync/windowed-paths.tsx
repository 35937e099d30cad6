// A scrolling list of paths that draws only the rows in view: a repository can publish
// thousands of outputs.
import { WindowedList } from "../../components/ui/windowed-list";

const PATH_ROW_PX = 18;
const pathKey = (path: string) => path;
const rowHeight = () => PATH_ROW_PX;
const renderPath = (path: string) => <div role="listitem">{path}</div>;

export function WindowedPaths({ paths }: { paths: readonly string[] }) {
  return (
    <WindowedList role="list" className="vlx-target-paths" items={paths} itemKey={pathKey} estimateSize={rowHeight} overscan={8} renderItem={renderPath} />
  );
}
